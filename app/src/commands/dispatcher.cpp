#include "commands/dispatcher.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "commands/command.hpp"

namespace morvantel {

namespace commands {

namespace {

const Table& command_table() {
  static const Table table = [] {
    Table t;
    add_device_commands(t);
    add_desktop_commands(t);
    add_macro_file_commands(t);
    add_input_commands(t);
    add_macro_playback_commands(t);
    add_audio_commands(t);
    add_session_commands(t);
    add_mcp_commands(t);
    return t;
  }();
  return table;
}

// Each command runs as one sequential task on a strand of its own: whatever it waits on in parallel
// inside (a child's two pipes and its exit) completes one handler at a time, as Asio's awaitable
// operators need on a multi-threaded runtime.
platform::shell::CommandTask run_on_own_strand(Body body, Call call) {
  auto strand = boost::asio::make_strand(call.context.app.executor());
  auto task = body(std::move(call));
  co_return co_await boost::asio::co_spawn(strand, std::move(task), boost::asio::use_awaitable);
}

}  // namespace

std::vector<std::string> command_names() {
  std::vector<std::string> names;
  for (const auto& [name, body] : command_table()) names.push_back(name);
  return names;
}

platform::shell::CommandResult answer(const platform::json::Value& value) { return nlohmann::ordered_json(value); }

platform::shell::CommandResult answer_null() { return nlohmann::ordered_json(nullptr); }

platform::shell::CommandResult refuse(std::string text) { return std::unexpected(std::move(text)); }

platform::shell::CommandResult refuse(const platform::json::ArgError& error) {
  return std::unexpected(error.message());
}

std::expected<std::filesystem::path, std::string> path_argument(std::string_view text) {
  if (text.find('\0') != std::string_view::npos)
    return std::unexpected(std::string("the path holds a NUL character"));
  return std::filesystem::path(text);
}

}  // namespace commands

platform::shell::CommandHandler invoke_handler(commands::Services services) {
  auto shared = std::make_shared<const commands::Services>(std::move(services));
  return [shared](std::string name, nlohmann::ordered_json args,
                  platform::shell::InvokeContext context) -> std::optional<platform::shell::CommandTask> {
    const auto& table = commands::command_table();
    const auto entry = table.find(name);
    if (entry == table.end()) return std::nullopt;
    return commands::run_on_own_strand(
        entry->second, commands::Call{std::move(name), platform::json::Value(args), std::move(context), shared});
  };
}

}  // namespace morvantel
