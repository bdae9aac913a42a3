// What each plug-in of the shell offers to pages and what its "default" set grants.
#include "platform/shell/acl.hpp"

namespace platform::shell::acl {
namespace {

using Names = std::vector<std::string_view>;

// The returned views point into `store`, so callers keep `store` alive until `manifest_of` has
// copied them into strings.
std::vector<std::string_view> allow_all(const Names& commands, std::vector<std::string>& store) {
  for (auto c : commands) store.push_back(allow_id(c));
  return {store.begin(), store.end()};
}

// Every command of the plug-in is part of its default set.
Manifest all_default(std::string key, std::string plugin, const Names& commands) {
  std::vector<std::string> ids;
  auto set = allow_all(commands, ids);
  return manifest_of(std::move(key), std::move(plugin), commands, set);
}

// All commands get allow and deny permissions, but "default" grants only `granted`. A command in
// `rest` needs its explicit "allow-<cmd>" reference in a capability.
Manifest some_default(std::string key, std::string plugin, const Names& granted, const Names& rest) {
  Names commands = granted;
  commands.insert(commands.end(), rest.begin(), rest.end());
  std::vector<std::string> ids;
  auto set = allow_all(granted, ids);
  return manifest_of(std::move(key), std::move(plugin), commands, set);
}

// The "core" manifest declares no permissions of its own. Its default set expands into the
// defaults of nine other manifests.
Manifest core() {
  Manifest m{"core", "core", {}, {}};
  // These references contain two colons, so the resolver finds manifest "core:path" and id
  // "default". Each listed part must also appear in builtin_manifests.
  for (auto part : {"path", "event", "window", "webview", "app", "image", "resources", "menu", "tray"})
    m.default_set.push_back(std::string("core:") + part + ":default");
  return m;
}

// By default the app plug-in grants only the reading and listener commands. Showing, hiding,
// theming and data-store removal need explicit grants.
Manifest app() {
  return some_default("core:app", "app",
                      {"bundle_type", "identifier", "name", "register_listener", "remove_listener",
                       "version", "shell_version"},
                      {"app_hide", "app_show", "default_window_icon", "fetch_data_store_identifiers",
                       "remove_data_store", "set_app_theme", "set_dock_visibility"});
}

Manifest menu() {
  return all_default("core:menu", "menu",
                     {"append", "create_default", "get", "insert", "is_checked", "is_enabled", "items",
                      "new", "popup", "prepend", "remove", "remove_at", "set_accelerator",
                      "set_as_app_menu", "set_as_help_menu_for_nsapp", "set_as_window_menu",
                      "set_as_windows_menu_for_nsapp", "set_checked", "set_enabled", "set_icon",
                      "set_text", "text"});
}

Manifest tray() {
  return all_default("core:tray", "tray",
                     {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_menu",
                      "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip",
                      "set_visible"});
}

// By default the webview plug-in grants only queries and the devtools toggle. Creating, moving,
// resizing or closing webviews is not part of its default set.
Manifest webview() {
  return some_default(
      "core:webview", "webview",
      {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"},
      {"clear_all_browsing_data", "create_webview", "create_webview_window", "print", "reparent",
       "set_webview_auto_resize", "set_webview_background_color", "set_webview_focus",
       "set_webview_position", "set_webview_size", "set_webview_zoom", "webview_close", "webview_hide",
       "webview_show"});
}

// By default the window plug-in grants only reading calls such as sizes, positions, states and
// monitors. Every call that changes a window, for example "set_size" or "start_dragging", needs
// "core:window:allow-<dashed name>".
Manifest window() {
  return some_default(
      "core:window", "window",
      {"available_monitors", "current_monitor", "cursor_position", "get_all_windows", "inner_position",
       "inner_size", "internal_toggle_maximize", "is_always_on_top", "is_closable", "is_decorated",
       "is_enabled", "is_focused", "is_fullscreen", "is_maximizable", "is_maximized", "is_minimizable",
       "is_minimized", "is_resizable", "is_visible", "monitor_from_point", "outer_position",
       "outer_size", "primary_monitor", "scale_factor", "theme", "title"},
      {"center", "close", "create", "destroy", "hide", "maximize", "minimize", "request_user_attention",
       "set_always_on_bottom", "set_always_on_top", "set_background_color", "set_badge_count",
       "set_badge_label", "set_closable", "set_content_protected", "set_cursor_grab", "set_cursor_icon",
       "set_cursor_position", "set_cursor_visible", "set_decorations", "set_effects", "set_enabled",
       "set_focus", "set_focusable", "set_fullscreen", "set_icon", "set_ignore_cursor_events",
       "set_max_size", "set_maximizable", "set_min_size", "set_minimizable", "set_overlay_icon",
       "set_position", "set_progress_bar", "set_resizable", "set_shadow", "set_simple_fullscreen",
       "set_size", "set_size_constraints", "set_skip_taskbar", "set_theme", "set_title",
       "set_title_bar_style", "set_visible_on_all_workspaces", "show", "start_dragging",
       "start_resize_dragging", "toggle_maximize", "unmaximize", "unminimize"});
}

// The opener's default set grants URL opening and revealing, but not "open_path".
Manifest opener() {
  Names commands{"open_url", "open_path", "reveal_item_in_dir"};
  // "allow-default-urls" is not created by `manifest_of`; it is pushed further down. The resolver
  // checks ids only when a capability is resolved, so the reference is valid by then.
  Names set{"allow-open-url", "allow-reveal-item-in-dir", "allow-default-urls"};
  Manifest m = manifest_of("opener", "opener", commands, set);
  // This permission names no command, so the resolver files its URL patterns as plug-in-wide scope
  // for "opener". Every opener command then sees them through `effective_scope`.
  Permission urls{"allow-default-urls", {}, {}, {}};
  for (auto url : {"mailto:*", "tel:*", "http://*", "https://*"})
    urls.scope.allow.push_back(nlohmann::ordered_json{{"url", url}});
  m.permissions.push_back(std::move(urls));
  return m;
}

// The default set is empty, so "analytics:default" grants nothing and "track" stays refused unless
// a capability names "analytics:allow-track".
Manifest analytics() {
  Names commands{"track"};
  return manifest_of("analytics", "analytics", commands, {});
}

}  // namespace

// A function-local static, built once on first use; later calls return the same vector.
const std::vector<Manifest>& builtin_manifests() {
  static const std::vector<Manifest> manifests{
      core(),
      app(),
      all_default("core:event", "event", {"emit", "emit_to", "listen", "unlisten"}),
      all_default("core:image", "image", {"from_bytes", "from_path", "new", "rgba", "size"}),
      menu(),
      all_default("core:path", "path",
                  {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
                   "resolve_directory"}),
      all_default("core:resources", "resources", {"close"}),
      tray(),
      webview(),
      window(),
      all_default("dialog", "dialog", {"ask", "confirm", "message", "open", "save"}),
      opener(),
      all_default("process", "process", {"exit", "restart"}),
      all_default("updater", "updater", {"check", "download", "download_and_install", "install"}),
      analytics(),
  };
  return manifests;
}

}  // namespace platform::shell::acl
