// The page's control of the in-process MCP server, its frame replies, and the default method for
// non-ASCII iPhone text that the server reads back.
#include "commands/command.hpp"
#include "ios/hid_commands.hpp"
#include "mcp/mcp_control.hpp"
#include "state.hpp"

namespace morvantel::commands {

namespace {

using platform::shell::CommandTask;
using ios::TextInputMethod;
using ios::parse_text_input_method;
using ios::text_input_method_name;

// Every command here reads and writes the one application state shared through the app.
AppState& app_state(const Call& call) { return call.context.app.state<AppState>(); }

CommandTask start_mcp_server_command(Call call) {
  // The port must parse as a 16-bit unsigned number; anything else refuses before the server is
  // touched.
  const auto port = call.arguments().required<std::uint16_t>("port");
  if (!port) co_return refuse(port.error());
  // Default-constructed options: the page supplies only the port.
  McpStartOptions options;
  // Any result of the start is not examined; the page gets null once the await ends.
  co_await start_mcp_server(call.context.app, *port, std::move(options));
  co_return answer_null();
}

CommandTask stop_mcp_server_command(Call call) {
  co_await stop_mcp_server(app_state(call));
  co_return answer_null();
}

CommandTask get_mcp_status(Call call) {
  // Answers a bare JSON boolean with the server's started state.
  const bool started = co_await mcp_server_started(app_state(call));
  co_return answer(platform::json::Value(started));
}

CommandTask mcp_frame_reply(Call call) {
  const auto args = call.arguments();
  // The id pairs this reply with a frame request that is still waiting.
  const auto id = args.required<std::uint64_t>("id");
  if (!id) co_return refuse(id.error());
  // "data" is optional, so a reply without data still completes the waiting request; only a
  // wrongly typed value refuses.
  auto data = args.optional<std::string>("data");
  if (!data) co_return refuse(data.error());
  ombrisk::mcp::complete_frame_request(*app_state(call).pending_frame_requests.pending, *id, std::move(*data));
  co_return answer_null();
}

CommandTask get_unicode_text_default(Call call) {
  // The stored flag is a bool: true means the kestrova method, false means clipboard.
  const bool kestrova = app_state(call).unicode_text_default->get();
  const auto method = kestrova ? TextInputMethod::kestrova : TextInputMethod::clipboard;
  co_return answer(platform::json::Value(std::string(text_input_method_name(method))));
}

CommandTask set_unicode_text_default(Call call) {
  const auto text = call.arguments().required<std::string>("method");
  if (!text) co_return refuse(text.error());
  // An unknown method name refuses here, before the stored flag changes.
  const auto method = parse_text_input_method(*text);
  if (!method) co_return refuse(method.error());
  // Only the two methods exist, so storing "is it kestrova" keeps the whole choice.
  app_state(call).unicode_text_default->with([&](bool& flag) { flag = *method == TextInputMethod::kestrova; });
  // Answers the canonical name of the parsed method, which may differ in form from the text sent.
  co_return answer(platform::json::Value(std::string(text_input_method_name(*method))));
}

}  // namespace

void add_mcp_commands(Table& table) {
  table.emplace("start_mcp_server", start_mcp_server_command);
  table.emplace("stop_mcp_server", stop_mcp_server_command);
  table.emplace("get_mcp_status", get_mcp_status);
  table.emplace("mcp_frame_reply", mcp_frame_reply);
  table.emplace("get_unicode_text_default", get_unicode_text_default);
  table.emplace("set_unicode_text_default", set_unicode_text_default);
}

}  // namespace morvantel::commands
