// Starting and ending the mirroring of an Android phone.
#include <cstdlib>
#include <charconv>

#include "commands/command.hpp"
#include "platform/shell/paths.hpp"
#include "session/android_session.hpp"

namespace morvantel::commands {

namespace {

namespace core = ombrisk::core;
using platform::shell::CommandTask;

// The local port the phone's connections arrive on; MORVANTEL_SCRCPY_PORT moves it for tests.
std::uint16_t stream_port() {
  // An unset variable means the default port; no error is raised.
  const char* text = std::getenv("MORVANTEL_SCRCPY_PORT");
  if (!text) return core::STREAM_LOCAL_PORT;
  std::uint16_t port = 0;
  const std::string_view digits(text);
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
  // Only a whole-string number from 1 to 65535 counts: "8080" gives 8080, while "80a", "0",
  // "70000" (out of range) and "" each give the default.
  if (ec != std::errc() || end != digits.data() + digits.size() || port == 0) return core::STREAM_LOCAL_PORT;
  return port;
}

// Builds an invalid-argument error carrying the command's name and key, so a bad channel reports
// like any other argument error.
platform::json::ArgError channel_error(const Call& call, std::string key, std::string text) {
  return {platform::json::ArgError::Reason::invalid, call.name, std::move(key),
          platform::json::Error::custom(std::move(text))};
}

CommandTask connect_device(Call call) {
  const auto args = call.arguments();
  // Arguments are checked in the order serial, onFrame, settings; the first failure is the one
  // refused.
  auto serial = args.required<std::string>("serial");
  if (!serial) co_return refuse(serial.error());
  auto on_frame = args.required<platform::json::Value>("onFrame");
  if (!on_frame) co_return refuse(on_frame.error());
  // The onFrame value is converted to ordered JSON before the context resolves it into a channel.
  auto channel = call.context.channel(nlohmann::ordered_json(*on_frame));
  if (!channel) co_return refuse(channel_error(call, "onFrame", std::move(channel.error())));
  auto settings = args.required<core::StreamSettings>("settings");
  if (!settings) co_return refuse(settings.error());

  const auto& app = call.context.app;
  AppState state = app.state<AppState>();
  ConnectRequest request{
      .serial = std::move(*serial),
      .frames = channel_sink(std::move(*channel)),
      .settings = std::move(*settings),
      .resource_dir = platform::shell::resource_dir,
      .port = stream_port(),
      .timing = {},
      .tasks = app.executor(),
  };
  // Connecting gets the whole state, so it can take the session slot itself.
  auto connected = co_await connect_android_session(std::move(state), std::move(request));
  if (!connected) co_return refuse(std::move(connected.error()));
  // Answers [width, height] of the connected screen as a two-element array.
  co_return answer(platform::json::Value::array({connected->width, connected->height}));
}

CommandTask disconnect_device(Call call) {
  AppState state = call.context.app.state<AppState>();
  // Answers null whether or not a session was running.
  co_await morvantel::disconnect_device(std::move(state));
  co_return answer_null();
}

}  // namespace

void add_session_commands(Table& table) {
  table.emplace("connect_device", connect_device);
  table.emplace("disconnect_device", disconnect_device);
}

}  // namespace morvantel::commands
