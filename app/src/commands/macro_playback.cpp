// Replaying a recorded macro on the phone that is connected now.
#include "commands/command.hpp"
#include "ombrisk/core/macro.hpp"
#include "ombrisk/core/macro_player.hpp"
#include "state.hpp"

namespace morvantel::commands {

namespace {

namespace core = ombrisk::core;
using platform::shell::CommandTask;

constexpr const char* NO_INPUT = "Input control is not supported for this iOS session (no HID bridge detected)";

// Whether the iPhone's session can take input: through a BLE-HID bridge, or a tunnel that carries
// input. The session record has neither yet, so no iPhone takes macro input.
bool ios_session_takes_input(const IosSession&) { return false; }

// The Android slot stays locked for the whole playback: input commands, disconnects, connects and
// a second playback wait until it ends, so two macros never interleave.
CommandTask play_macro(Call call) {
  auto events = call.arguments().required<std::vector<core::TimedEvent>>("events");
  if (!events) co_return refuse(events.error());
  AppState state = call.context.app.state<AppState>();

  auto android_lock = state.android_session->lock();
  auto android = co_await std::move(android_lock);
  if (android->has_value()) {
    const AndroidSession& session = **android;
    auto playback = core::play_macro_events(std::move(*events), session.control, session.size.width,
                                            session.size.height);
    auto played = co_await std::move(playback);
    android.unlock();
    if (!played) co_return refuse(played.error().message());
    co_return answer_null();
  }
  android.unlock();

  auto ios_lock = state.ios_session->lock();
  auto ios = co_await std::move(ios_lock);
  const bool takes_input = ios->has_value() && ios_session_takes_input(**ios);
  ios.unlock();
  // An iPhone that takes input would be played here, paced like the Android player, through the
  // iOS input routes; until the session offers them every iPhone answers as one without input.
  (void)takes_input;
  co_return refuse(NO_INPUT);
}

}  // namespace

void add_macro_playback_commands(Table& table) { table.emplace("play_macro", play_macro); }

}  // namespace morvantel::commands
