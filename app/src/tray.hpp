// The tray icon "main-tray" with its two items, and what choosing them does.
#pragma once

#include <expected>
#include <memory>
#include <string>

#include "platform/shell/app.hpp"
#include "platform/shell/gtk_backend.hpp"

namespace morvantel {

// Shows, restores and focuses the main window; nothing when there is none. Loop thread only.
void show_main_window(const platform::shell::App& app);

// "show": the main window to the front; "quit": exit with code 0 (the exit clean-up runs first).
void on_tray_menu_event(const platform::shell::App& app, const std::string& id);

platform::shell::TrayOptions tray_options(const platform::shell::App& app);

// Creates the icon and keeps it for the rest of the process.
std::expected<void, std::string> install_tray(const platform::shell::App& app);

}  // namespace morvantel
