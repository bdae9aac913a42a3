/*
 * Shows the application's tray icon with a menu. create_tray fails when GTK has no display. When
 * no session bus connects, it returns a tray that does nothing. Otherwise it builds an indicator
 * tray, which writes its icon as a PNG under the user's runtime folder, because the indicator only
 * loads icons by name from a folder. It then fills a GTK menu with one item per configured item,
 * each tagged with its id, and passes the id of an activated item to options_.on_menu. set_visible
 * and the destructor switch the indicator between active and passive status.
 */
#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

#include <filesystem>

#include "gtk_window.hpp"
#include "platform/log/log.hpp"
#include "platform/shell/gtk_backend.hpp"

namespace platform::shell {
namespace {

// AppIndicator takes icons by name from a folder: the icon goes to a per-user runtime folder.
std::expected<std::filesystem::path, std::string> write_icon(const std::string& id, const Icon& icon) {
  // The icon must first decode as RGBA pixels; an empty or wrongly sized icon stops here before
  // any folder is made.
  GdkPixbuf* pixbuf = gtk::pixbuf_of(icon);
  if (!pixbuf) return std::unexpected(std::string("the tray icon is not a valid image"));
  auto dir = std::filesystem::path(g_get_user_runtime_dir()) / "morvantel-tray";
  std::error_code ec;
  // A failure here is not returned by itself; the save below then fails and reports it.
  std::filesystem::create_directories(dir, ec);
  // For example, the id "main" gives morvantel-tray/main.png, and create() then passes "main" as
  // the icon name and the folder as its search path.
  auto file = dir / (id + ".png");
  GError* error = nullptr;
  bool saved = gdk_pixbuf_save(pixbuf, file.c_str(), "png", &error, nullptr);
  g_object_unref(pixbuf);
  if (!saved) {
    std::string text = error ? error->message : "unknown error";
    if (error) g_error_free(error);
    return std::unexpected("cannot write the tray icon: " + text);
  }
  return file;
}

class IndicatorTray final : public Tray {
 public:
  explicit IndicatorTray(TrayOptions options) : options_(std::move(options)) {}

  std::expected<void, std::string> create() {
    auto icon = write_icon(options_.id, options_.icon);
    if (!icon) return std::unexpected(icon.error());
    // The indicator gets the file name without extension as the icon name, plus the folder to look
    // in.
    indicator_ = app_indicator_new_with_path(options_.id.c_str(), icon->stem().c_str(),
                                             APP_INDICATOR_CATEGORY_APPLICATION_STATUS, icon->parent_path().c_str());
    if (!indicator_) return std::unexpected(std::string("cannot create the tray icon"));
    app_indicator_set_title(indicator_, options_.tooltip.c_str());

    menu_ = GTK_MENU(gtk_menu_new());
    // Takes ownership of the menu's floating reference, so the menu lives until the destructor's
    // unref.
    g_object_ref_sink(menu_);
    GtkWidget* first = nullptr;
    for (const auto& item : options_.items) {
      GtkWidget* entry = gtk_menu_item_new_with_label(item.label.c_str());
      // Each entry keeps its own copy of the item id, freed with g_free when the entry is
      // destroyed; on_item reads it back.
      g_object_set_data_full(G_OBJECT(entry), "tray-item-id", g_strdup(item.id.c_str()), g_free);
      // The handler receives the tray itself, so the tray must outlive these entries; the
      // destructor destroys the menu with them.
      g_signal_connect(entry, "activate", G_CALLBACK(on_item), this);
      gtk_menu_shell_append(GTK_MENU_SHELL(menu_), entry);
      if (!first) first = entry;
    }
    gtk_widget_show_all(GTK_WIDGET(menu_));
    app_indicator_set_menu(indicator_, menu_);
    // The indicator has no plain click; a middle click activates the first item's target.
    if (first) app_indicator_set_secondary_activate_target(indicator_, first);
    app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_ACTIVE);
    return {};
  }

  // Sets the indicator passive before dropping it, then destroys the menu widgets and releases the
  // reference taken in create().
  ~IndicatorTray() override {
    if (indicator_) {
      app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_PASSIVE);
      g_object_unref(indicator_);
    }
    if (menu_) {
      gtk_widget_destroy(GTK_WIDGET(menu_));
      g_object_unref(menu_);
    }
  }

  void set_visible(bool visible) override {
    if (indicator_)
      app_indicator_set_status(indicator_, visible ? APP_INDICATOR_STATUS_ACTIVE : APP_INDICATOR_STATUS_PASSIVE);
  }

 private:
  // Entries without an id, or a tray without an on_menu callback, make a click do nothing.
  static void on_item(GtkMenuItem* item, gpointer self) {
    auto* tray = static_cast<IndicatorTray*>(self);
    const char* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), "tray-item-id"));
    if (id && tray->options_.on_menu) tray->options_.on_menu(id);
  }

  TrayOptions options_;
  AppIndicator* indicator_ = nullptr;
  GtkMenu* menu_ = nullptr;
};

// Without a session bus no status notifier host can show an icon, and the indicator library's
// fallback for that case reads freed memory from its own timer. The tray is then kept without one.
class InertTray final : public Tray {
 public:
  void set_visible(bool) override {}
};

// Checks only whether a session bus connection can be made; the reference obtained is dropped
// straight away.
bool session_bus_available() {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (error) g_error_free(error);
  if (!bus) return false;
  g_object_unref(bus);
  return true;
}

}  // namespace

// The display check comes first and is an error; a missing session bus is only logged and still
// yields a tray, one that shows nothing.
std::expected<std::unique_ptr<Tray>, std::string> create_tray(TrayOptions options) {
  if (!gtk_available()) return std::unexpected(std::string("no tray without a display"));
  if (!session_bus_available()) {
    platform::log::line("[tray] ", "no session bus: the tray icon is not shown");
    return std::make_unique<InertTray>();
  }
  auto tray = std::make_unique<IndicatorTray>(std::move(options));
  // If create() fails, the partly built tray is destroyed here, and its destructor releases
  // whatever it had made.
  if (auto made = tray->create(); !made) return std::unexpected(made.error());
  return tray;
}

}  // namespace platform::shell
