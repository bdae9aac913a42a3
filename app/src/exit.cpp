/*
 * Handles the shell's exit events. When an exit is requested, the clean-up runs and the event
 * thread waits a bounded time for it. At the final exit, one usage event is recorded and flushed
 * with its own time limit. Other run events are ignored.
 */
#include "exit.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include "mcp/mcp_control.hpp"
#include "ombrisk/core/adb_devices.hpp"
#include "platform/shell/plugins/analytics.hpp"
#include "session/android_session.hpp"

namespace morvantel {

namespace shell = platform::shell;

// The steps run one after another in a fixed order: any phone session first, then the MCP server,
// then adb's server.
platform::rt::Task<void> exit_cleanup(AppState state) {
  co_await disconnect_any_session(state);
  co_await stop_mcp_server(state);
  co_await ombrisk::core::kill_adb_server();
}

void run_exit_cleanup(const shell::App& app, std::chrono::milliseconds limit) {
  AppState state = app.state<AppState>();
  // Spawned on the shell runtime's executor with a future, so this thread can wait with a limit
  // instead of running the clean-up itself.
  auto done = boost::asio::co_spawn(app.executor(), exit_cleanup(std::move(state)), boost::asio::use_future);
  // A clean-up that failed ends the wait at once, as one that finished does; neither is examined.
  done.wait_for(limit);
}

void on_run_event(const shell::App& app, shell::RunEvent event) {
  // Only these two events are handled; every other run event passes through with no effect.
  if (std::holds_alternative<shell::run_event::ExitRequested>(event)) {
    run_exit_cleanup(app);
  } else if (std::holds_alternative<shell::run_event::Exit>(event)) {
    shell::plugins::track(app, "app_exited");
    shell::plugins::flush_blocking(app, EXIT_FLUSH_TIMEOUT);
  }
}

}  // namespace morvantel
