// Local sound of the Android session.
#include "audio/mute.hpp"
#include "commands/command.hpp"

namespace morvantel::commands {

namespace {

using platform::shell::CommandTask;

// An argument error is refused with its message, and a MuteError with its text. Success answers
// null.
CommandTask set_muted(Call call) {
  const auto muted = call.arguments().required<bool>("muted");
  if (!muted) co_return refuse(muted.error());
  AppState state = call.context.app.state<AppState>();
  const auto outcome = co_await set_session_muted(std::move(state), *muted);
  if (!outcome) co_return refuse(outcome.error().message());
  co_return answer_null();
}

}  // namespace

// The command is registered under the exact name "set_muted".
void add_audio_commands(Table& table) { table.emplace("set_muted", set_muted); }

}  // namespace morvantel::commands
