/*
 * Builds the tray icon and its menu, routes the menu ids to the main window or to exit, and keeps
 * the created tray alive in a static.
 */
#include "tray.hpp"

#include "platform/shell/fatal.hpp"
#include "platform/shell/window.hpp"

namespace morvantel {

namespace shell = platform::shell;

void show_main_window(const shell::App& app) {
  shell::Window* window = app.window("main");
  if (!window) return;
  // Each step is tried whatever the one before answered.
  (void)window->show();
  (void)window->unminimize();
  (void)window->set_focus();
}

void on_tray_menu_event(const shell::App& app, const std::string& id) {
  if (id == "show") show_main_window(app);
  if (id == "quit") app.exit(0);
}

shell::TrayOptions tray_options(const shell::App& app) {
  const shell::Icon& icon = app.context().default_icon;
  // An empty default icon is treated as fatal here rather than answered as an error.
  if (icon.rgba.empty()) shell::fatal("app icon");
  // The menu callback captures app by copy, so it outlives this call's reference.
  return shell::TrayOptions{
      .id = "main-tray",
      .icon = icon,
      .tooltip = app.context().product_name,
      .items = {{"show", "显示主界面"}, {"quit", "退出"}},
      .on_menu = [app](const std::string& id) { on_tray_menu_event(app, id); },
  };
}

std::expected<void, std::string> install_tray(const shell::App& app) {
  auto tray = shell::create_tray(tray_options(app));
  if (!tray) return std::unexpected(std::move(tray.error()));
  // A later install assigns over this static, which destroys the tray kept before.
  static std::unique_ptr<shell::Tray> kept;  // lives until the process ends
  kept = std::move(*tray);
  return {};
}

}  // namespace morvantel
