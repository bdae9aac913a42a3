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

// The setup hook of the window shell (its run-event handler is in exit.hpp).
// Once the loop runs: the usage event, the resource folder for adb, and (on a desktop) the tray.
std::expected<void, std::string> setup_app(const platform::shell::App& app, bool with_tray);

}  // namespace morvantel
