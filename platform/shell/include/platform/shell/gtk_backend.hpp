// The gtk backend: GTK 3 windows with a WebKitGTK view each, the UI served from the custom scheme
// "morvantel://localhost/", IPC through the "ipc" script-message handler of each window's own view
// (protocol.hpp), dialogs and the tray icon. Everything here runs on the main thread, which runs
// the GTK main loop.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/shell/app.hpp"
#include "platform/shell/plugins/dialog.hpp"

namespace platform::shell {

inline constexpr std::string_view app_scheme = "morvantel";

struct GtkOptions {
  // Where the web views keep their data (localStorage, caches). Default: MORVANTEL_DATA_DIR, else
  // the app's data folder, joined with "webview".
  std::optional<std::filesystem::path> data_dir;
  // Development: load this http address instead of the embedded assets; it counts as local content.
  std::optional<std::string> dev_url{};
};

// Initialises GTK on the calling thread once; false when there is no display to open.
bool gtk_available();

BackendFactory gtk_backend(GtkOptions options = {});

// File choosers and message boxes as GTK dialogs on top of the main window.
std::shared_ptr<plugins::DialogHost> gtk_dialog_host();

// The status icon and its menu (AppIndicator). Loop thread only.
struct TrayMenuItem {
  std::string id;
  std::string label;
};

struct TrayOptions {
  std::string id;  // "main-tray"
  Icon icon;
  std::string tooltip;
  std::vector<TrayMenuItem> items;  // in menu order
  // A menu item was chosen. The indicator offers no plain click on the icon; its middle click
  // chooses the first item.
  std::function<void(const std::string& item_id)> on_menu;
};

class Tray {
 public:
  virtual ~Tray() = default;  // removes the icon
  virtual void set_visible(bool visible) = 0;
};

std::expected<std::unique_ptr<Tray>, std::string> create_tray(TrayOptions options);

// The page-side drag-region handling: a primary-button press on an element marked
// data-drag-region (not on one of its controls or data-no-drag parts) starts a window move; a
// double click there toggles maximise. Run at document start in local pages by the gtk backend.
std::string_view drag_region_script();

}  // namespace platform::shell
