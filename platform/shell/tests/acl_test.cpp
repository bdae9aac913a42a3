/*
 * Tests the access-control module: glob matching, permission id naming, and splitting
 * "plugin:name|command". It also checks that capabilities resolve against the built-in manifests
 * into an access table, and that authorize decides by window, webview and content origin. The
 * helpers build a capability named "test" for window "main" with local content, then resolve it
 * and fail the test if resolution fails.
 */
#include "platform/shell/acl.hpp"

#include <gtest/gtest.h>

namespace acl = platform::shell::acl;
using acl::Content;

namespace {

acl::Capability grant(std::vector<std::string> permissions, std::vector<std::string> windows = {"main"},
                      Content content = Content::local) {
  return acl::Capability{"test", std::move(windows), {}, content, std::move(permissions)};
}

// EXPECT only records a failure, so an empty table is returned and the calling test goes on to
// fail its own checks.
acl::AccessTable resolved(std::vector<acl::Capability> caps) {
  auto table = acl::resolve(acl::builtin_manifests(), caps);
  EXPECT_TRUE(table.has_value());
  return table ? *table : acl::AccessTable{};
}

// A caller whose window and webview are both "main", showing local content.
const acl::Caller main_local{"main", "main", Content::local};

}  // namespace

// The whole text must match: '*' matches any run including none and '?' exactly one character, so
// "banner-*" misses "banner" for want of the dash.
TEST(AclGlob, Patterns) {
  struct Case {
    std::string_view pattern, text;
    bool match;
  };
  for (auto [p, t, m] : std::vector<Case>{
           {"main", "main", true},
           {"main", "main2", false},
           {"main", "mai", false},
           {"main", "", false},
           {"*", "", true},
           {"banner-*", "banner-3", true},
           {"banner-*", "banner", false},
           {"https://*", "https://example.com/a?b=c", true},
           {"https://*", "https:/x", false},
           {"http://*", "https://x", false},
           {"mailto:*", "mailto:", true},
           {"a*b*c", "axxbyyc", true},
           {"a*b*c", "axxbyy", false},
           {"m?in", "main", true},
       }) {
    EXPECT_EQ(acl::glob_match(p, t), m) << p << " ~ " << t;
  }
}

// Underscores become hyphens under an "allow-" or "deny-" prefix.
TEST(AclIds, FollowTheCommandName) {
  EXPECT_EQ(acl::allow_id("set_size"), "allow-set-size");
  EXPECT_EQ(acl::deny_id("start_resize_dragging"), "deny-start-resize-dragging");
}

TEST(AclSplit, PluginAndCommand) {
  auto split = acl::split_plugin_command("plugin:window|set_size");
  ASSERT_TRUE(split);
  EXPECT_EQ(split->plugin, "window");
  EXPECT_EQ(split->command, "set_size");
  // A name without the "plugin:" prefix gives no split.
  EXPECT_FALSE(acl::split_plugin_command("connect_device"));
}

// core:default reaches the path, tray and window defaults through nested set references, and those
// defaults leave out set_size and every dialog command.
TEST(AclResolve, DefaultSetsExpandThroughReferences) {
  auto table = resolved({grant({"core:default"})});
  EXPECT_TRUE(table.allowed.contains("plugin:path|join"));
  EXPECT_TRUE(table.allowed.contains("plugin:tray|set_icon"));
  EXPECT_TRUE(table.allowed.contains("plugin:window|inner_size"));
  EXPECT_FALSE(table.allowed.contains("plugin:window|set_size"));
  EXPECT_FALSE(table.allowed.contains("plugin:dialog|open"));
}

// The single entry keeps the capability's windows, its empty webview list and its content kind.
TEST(AclResolve, SingleGrantAddsOneCommand) {
  auto table = resolved({grant({"core:window:allow-set-size"})});
  ASSERT_EQ(table.allowed.size(), 1u);
  auto& entries = table.allowed.at("plugin:window|set_size");
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].windows, std::vector<std::string>{"main"});
  EXPECT_TRUE(entries[0].webviews.empty());
  EXPECT_EQ(entries[0].content, Content::local);
}

// One command reached through three grant paths of the same capability is stored once.
TEST(AclResolve, RepeatedGrantsKeepOneEntry) {
  auto table = resolved({grant({"core:window:default", "core:default", "core:window:allow-title"})});
  EXPECT_EQ(table.allowed.at("plugin:window|title").size(), 1u);
}

// The error names the first unknown permission, and an unknown plugin key also fails resolution.
TEST(AclResolve, UnknownPermissionIsAnError) {
  std::vector caps{grant({"core:window:allow-fly"})};
  auto table = acl::resolve(acl::builtin_manifests(), caps);
  ASSERT_FALSE(table);
  EXPECT_EQ(table.error().permission, "core:window:allow-fly");
  std::vector caps2{grant({"nosuch:default"})};
  EXPECT_FALSE(acl::resolve(acl::builtin_manifests(), caps2));
}

// The opener default puts its URL patterns in the plugin-wide scope rather than in a command
// scope, and effective_scope still returns them for open_url.
TEST(AclResolve, OpenerDefaultCarriesGlobalUrlScope) {
  auto table = resolved({grant({"opener:default"})});
  EXPECT_TRUE(table.allowed.contains("plugin:opener|open_url"));
  EXPECT_TRUE(table.allowed.contains("plugin:opener|reveal_item_in_dir"));
  EXPECT_FALSE(table.allowed.contains("plugin:opener|open_path"));
  EXPECT_TRUE(table.command_scopes.empty());
  ASSERT_TRUE(table.global_scopes.contains("opener"));
  auto& scope = table.global_scopes.at("opener");
  std::vector<nlohmann::ordered_json> expected{{{"url", "mailto:*"}}, {{"url", "tel:*"}},
                                       {{"url", "http://*"}}, {{"url", "https://*"}}};
  EXPECT_EQ(scope.allow, expected);
  EXPECT_TRUE(scope.deny.empty());
  EXPECT_EQ(acl::effective_scope(table, "plugin:opener|open_url").allow, expected);
}

// Remote content is refused even in window "main", another window is refused, and an ungranted
// command gets this exact message.
TEST(AclAuthorize, PluginCommandNeedsMatchingWindowAndContent) {
  auto table = resolved({grant({"core:window:allow-set-size"})});
  const std::string cmd = "plugin:window|set_size";
  EXPECT_TRUE(acl::authorize(table, cmd, main_local));
  EXPECT_FALSE(acl::authorize(table, cmd, {"main", "banner", Content::remote}));
  EXPECT_FALSE(acl::authorize(table, cmd, {"other", "other", Content::local}));
  auto refused = acl::authorize(table, "plugin:window|close", main_local);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(), "Command plugin:window|close not allowed by ACL");
}

// The capability lists no windows, only the webview pattern "side-*", so the caller's second field
// decides: "side-1" matches and "main" does not.
TEST(AclAuthorize, WebviewPatternAlsoMatches) {
  acl::Capability cap{"views", {}, {"side-*"}, Content::local, {"core:window:allow-title"}};
  auto table = resolved({cap});
  EXPECT_TRUE(acl::authorize(table, "plugin:window|title", {"any", "side-1", Content::local}));
  EXPECT_FALSE(acl::authorize(table, "plugin:window|title", {"main", "main", Content::local}));
}

// A deny for the same command in the same capability overrides the allow.
TEST(AclAuthorize, DenyWins) {
  auto table = resolved({grant({"core:window:allow-set-size", "core:window:deny-set-size"})});
  EXPECT_FALSE(acl::authorize(table, "plugin:window|set_size", main_local));
}

// Commands without the plugin prefix need no table entry and are allowed only from local content.
TEST(AclAuthorize, ApplicationCommandsOnlyFromLocalContent) {
  acl::AccessTable empty;
  EXPECT_TRUE(acl::authorize(empty, "connect_device", main_local));
  auto remote = acl::authorize(empty, "connect_device", {"main", "banner", Content::remote});
  ASSERT_FALSE(remote);
  EXPECT_EQ(remote.error().text(), "Command connect_device not allowed by ACL");
}

// Each malformed form is refused even with core:default granted.
TEST(AclAuthorize, MalformedPluginNamesAreRefused) {
  auto table = resolved({grant({"core:default"})});
  for (auto name : {"plugin:", "plugin:window", "plugin:window|", "plugin:|set_size", "plugin:window|set_size|x"})
    EXPECT_FALSE(acl::authorize(table, name, main_local)) << name;
}

// The analytics manifest exists but grants nothing by default; an explicit allow-track still adds
// its command.
TEST(AclManifests, AnalyticsHasNoDefaultGrant) {
  auto& manifests = acl::builtin_manifests();
  auto it = std::ranges::find(manifests, "analytics", &acl::Manifest::key);
  ASSERT_NE(it, manifests.end());
  EXPECT_TRUE(it->default_set.empty());
  auto table = resolved({grant({"analytics:allow-track"})});
  EXPECT_TRUE(table.allowed.contains("plugin:analytics|track"));
}
