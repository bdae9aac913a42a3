/*
 * Resolves the main capability against the built-in plug-in manifests and checks the resulting
 * access table. It checks the exact set of allowed commands, that every entry is bound to the main
 * window with local content, and the opener's URL scopes. It also checks how authorize answers for
 * the main page, for remote content in the main window and for another window. The rows table
 * says, per plug-in, which commands must be granted and which must be refused. The fixture
 * resolves a fresh table in SetUp before each test, and every test only reads it.
 */
#include "capability.hpp"

#include <gtest/gtest.h>

#include <set>

namespace acl = platform::shell::acl;
using acl::Content;

namespace {

// Plug-in name without the "plugin:" prefix; full() joins it to each command. Granted commands
// must appear in table.allowed and pass authorize for the page. Refused ones must fail authorize
// with the ACL message.
struct PluginRow {
  std::string plugin;
  std::vector<std::string> granted;
  std::vector<std::string> refused;
};

// Per plug-in: what the main window's page gets, and what it must not get.
const std::vector<PluginRow>& rows() {
  // Function-local static, built on the first call and kept to program end. The granted lists add
  // up to 106 names, the count asserted in AllowsExactlyTheGrantedCommands. The analytics row has
  // nothing granted, so it checks refusal for a plug-in with no allowed command at all.
  static const std::vector<PluginRow> r{
      {"app",
       {"bundle_type", "identifier", "name", "register_listener", "remove_listener", "version",
        "shell_version"},
       {"app_hide", "app_show", "default_window_icon", "fetch_data_store_identifiers",
        "remove_data_store", "set_app_theme", "set_dock_visibility"}},
      {"event", {"emit", "emit_to", "listen", "unlisten"}, {}},
      {"image", {"from_bytes", "from_path", "new", "rgba", "size"}, {}},
      {"menu",
       {"append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new",
        "popup", "prepend", "remove", "remove_at", "set_accelerator", "set_as_app_menu",
        "set_as_help_menu_for_nsapp", "set_as_window_menu", "set_as_windows_menu_for_nsapp",
        "set_checked", "set_enabled", "set_icon", "set_text", "text"},
       {}},
      {"path",
       {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
        "resolve_directory"},
       {}},
      {"resources", {"close"}, {}},
      {"tray",
       {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_menu",
        "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"},
       {}},
      {"webview",
       {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"},
       {"clear_all_browsing_data", "create_webview", "create_webview_window", "print", "reparent",
        "set_webview_auto_resize", "set_webview_background_color", "set_webview_focus",
        "set_webview_position", "set_webview_size", "set_webview_zoom", "webview_close",
        "webview_hide", "webview_show"}},
      {"window",
       {"available_monitors", "current_monitor", "cursor_position", "get_all_windows",
        "inner_position", "inner_size", "internal_toggle_maximize", "is_always_on_top",
        "is_closable", "is_decorated", "is_enabled", "is_focused", "is_fullscreen",
        "is_maximizable", "is_maximized", "is_minimizable", "is_minimized", "is_resizable",
        "is_visible", "monitor_from_point", "outer_position", "outer_size", "primary_monitor",
        "scale_factor", "theme", "title", "set_always_on_top", "set_min_size", "set_size",
        "start_dragging", "start_resize_dragging"},
       {"center", "close", "create", "destroy", "hide", "maximize", "minimize",
        "request_user_attention", "set_always_on_bottom", "set_background_color", "set_badge_count",
        "set_badge_label", "set_closable", "set_content_protected", "set_cursor_grab",
        "set_cursor_icon", "set_cursor_position", "set_cursor_visible", "set_decorations",
        "set_effects", "set_enabled", "set_focus", "set_focusable", "set_fullscreen", "set_icon",
        "set_ignore_cursor_events", "set_max_size", "set_maximizable", "set_minimizable",
        "set_overlay_icon", "set_position", "set_progress_bar", "set_resizable", "set_shadow",
        "set_simple_fullscreen", "set_size_constraints", "set_skip_taskbar", "set_theme",
        "set_title", "set_title_bar_style", "set_visible_on_all_workspaces", "show",
        "toggle_maximize", "unmaximize", "unminimize"}},
      {"dialog", {"ask", "confirm", "message", "open", "save"}, {}},
      {"opener", {"open_url", "reveal_item_in_dir"}, {"open_path"}},
      {"process", {"exit", "restart"}, {}},
      {"updater", {"check", "download", "download_and_install", "install"}, {}},
      {"analytics", {}, {"track"}},
  };
  return r;
}

std::string full(const std::string& plugin, const std::string& command) {
  return "plugin:" + plugin + "|" + command;
}

class MainCapability : public ::testing::Test {
 protected:
  void SetUp() override {
    // One capability in a vector, its element type deduced from the initializer.
    std::vector caps{morvantel::main_capability()};
    auto resolved = acl::resolve(acl::builtin_manifests(), caps);
    // A fatal failure in SetUp skips the test body, so no test runs against an empty table. The
    // resolver's error text is printed.
    ASSERT_TRUE(resolved) << resolved.error().text();
    table = std::move(*resolved);
  }
  acl::AccessTable table;
  // Both callers sit in window "main"; they differ in webview label and in content kind, local for
  // the page and remote for the banner.
  const acl::Caller page{"main", "main", Content::local};
  const acl::Caller banner{"main", "banner", Content::remote};
};

}  // namespace

TEST_F(MainCapability, AllowsExactlyTheGrantedCommands) {
  // Comparing sets makes the check order-blind. A granted command listed twice collapses into one
  // entry, which the size check then catches.
  std::set<std::string> expected;
  for (auto& row : rows())
    for (auto& c : row.granted) expected.insert(full(row.plugin, c));
  std::set<std::string> actual;
  for (auto& [name, entries] : table.allowed) actual.insert(name);
  // 106 is the sum of the granted lists, so a row edited without updating this count fails here.
  EXPECT_EQ(expected.size(), 106u);
  EXPECT_EQ(actual, expected);
}

TEST_F(MainCapability, EveryEntryIsMainWindowLocalContent) {
  for (auto& [name, entries] : table.allowed) {
    // Exactly one entry per command, limited to window "main", with no webview restriction and
    // local content only.
    ASSERT_EQ(entries.size(), 1u) << name;
    EXPECT_EQ(entries[0].windows, std::vector<std::string>{"main"}) << name;
    EXPECT_TRUE(entries[0].webviews.empty()) << name;
    EXPECT_EQ(entries[0].content, Content::local) << name;
  }
  // The main capability adds no deny rules and no per-command scopes.
  EXPECT_TRUE(table.denied.empty());
  EXPECT_TRUE(table.command_scopes.empty());
}

TEST_F(MainCapability, OnlyTheOpenerHasGlobalUrlScopes) {
  // The size check comes first, so at() can only throw if the single scope is keyed by a name
  // other than "opener".
  ASSERT_EQ(table.global_scopes.size(), 1u);
  auto& scope = table.global_scopes.at("opener");
  // Vector equality is order-sensitive, so the four URL patterns must come back in this order.
  std::vector<nlohmann::ordered_json> urls{{{"url", "mailto:*"}}, {{"url", "tel:*"}}, {{"url", "http://*"}},
                                   {{"url", "https://*"}}};
  EXPECT_EQ(scope.allow, urls);
  EXPECT_TRUE(scope.deny.empty());
}

TEST_F(MainCapability, PageGetsGrantedAndIsRefusedTheRest) {
  for (auto& row : rows()) {
    for (auto& c : row.granted) EXPECT_TRUE(acl::authorize(table, full(row.plugin, c), page)) << c;
    for (auto& c : row.refused) {
      auto refused = acl::authorize(table, full(row.plugin, c), page);
      ASSERT_FALSE(refused) << c;
      // A refusal carries the exact text "Command <full name> not allowed by ACL".
      EXPECT_EQ(refused.error().text(), "Command " + full(row.plugin, c) + " not allowed by ACL");
    }
  }
}

TEST_F(MainCapability, RemoteContentInMainWindowGetsNothing) {
  // Every command the page may use is still refused to the banner, because its content is remote.
  for (auto& [name, entries] : table.allowed) EXPECT_FALSE(acl::authorize(table, name, banner)) << name;
  EXPECT_FALSE(acl::authorize(table, "connect_device", banner));
  // connect_device is absent from table.allowed (see the first test) yet passes for the page,
  // while the banner is still refused.
  EXPECT_TRUE(acl::authorize(table, "connect_device", page));
}

TEST_F(MainCapability, OtherWindowLabelMatchesNothing) {
  // A local caller with a window label other than "main" matches no entry.
  acl::Caller other{"settings", "settings", Content::local};
  EXPECT_FALSE(acl::authorize(table, "plugin:window|set_size", other));
  EXPECT_FALSE(acl::authorize(table, "plugin:event|listen", other));
}
