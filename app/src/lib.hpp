// The application core: `run` assembles the window shell and hands it the main thread.
#pragma once

#include <expected>
#include <string>
#include <vector>

#include "platform/shell/app.hpp"
#include "platform/shell/backend.hpp"
#include "platform/shell/ipc.hpp"

namespace morvantel {

// Never returns: the process ends from inside the shell's event loop.
[[noreturn]] void run();

// The backend for this start: MORVANTEL_BACKEND ("gtk" or "browser") when set, else gtk when a
// display is reachable, else the browser backend.
enum class BackendKind { Gtk, Browser };
BackendKind choose_backend();

// The plug-ins of the window shell, in registration order: link opener, dialogs, self-updater,
// process control, usage analytics.
std::vector<platform::shell::Plugin> app_plugins(BackendKind backend);

// Builds the generated context on a thread of its own with an 8 MiB stack.
platform::shell::Context build_context_on_big_stack();

// The setup hook and the run-event handler of the window shell.
std::expected<void, std::string> setup_app(const platform::shell::App& app);
void on_run_event(const platform::shell::App& app, platform::shell::RunEvent event);

}  // namespace morvantel
