// Command permissions: plug-in manifests, the application's grants, the resolved access
// table and the decision for one call. The decision uses only what the native side knows
// about the caller (its window label, its view label, whether its content is ours).
#pragma once

#include <expected>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/shell/context.hpp"

namespace platform::shell::acl {

// Local content is the application's own embedded pages; everything else is remote.
enum class Content { local, remote };

// Scope values of a permission ({"url": "https://*"} for the opener).
struct Scope {
  std::vector<nlohmann::ordered_json> allow;
  std::vector<nlohmann::ordered_json> deny;
};

// A permission names the commands it allows or denies, and optional scope values.
struct Permission {
  std::string id;  // "allow-set-size"
  std::vector<std::string> allow_commands;
  std::vector<std::string> deny_commands;
  Scope scope;
};

// What a plug-in declares: its permissions and its "default" set. A set member is either a
// permission id of this manifest ("allow-open-url") or a full reference ("core:path:default").
struct Manifest {
  std::string key;     // permission prefix: "core:window", "dialog"
  std::string plugin;  // the name in commands: "window" in "plugin:window|set_size"
  std::vector<Permission> permissions;
  std::vector<std::string> default_set;
};

// One grant of the application: which callers get which permissions.
struct Capability {
  std::string identifier;
  std::vector<std::string> windows;   // glob patterns on window labels
  std::vector<std::string> webviews;  // glob patterns on view labels
  Content content = Content::local;
  std::vector<std::string> permissions;  // "core:default", "core:window:allow-set-size"
};

struct Entry {
  std::vector<std::string> windows;
  std::vector<std::string> webviews;
  Content content = Content::local;
  bool operator==(const Entry&) const = default;
};

using CommandMap = std::map<std::string, std::vector<Entry>, std::less<>>;

// The resolved table the shell checks at run time.
struct AccessTable {
  CommandMap allowed;  // full command name -> entries
  CommandMap denied;
  std::map<std::string, Scope, std::less<>> command_scopes;  // full command name -> scope
  std::map<std::string, Scope, std::less<>> global_scopes;   // plug-in name -> scope
};

struct Caller {
  std::string_view window;   // label of the window that holds the calling view
  std::string_view webview;  // the calling view's own label
  Content content = Content::local;
};

struct Refusal {
  std::string command;
  std::string text() const { return "Command " + command + " not allowed by ACL"; }
};

struct ResolveError {
  std::string permission;  // the reference that names nothing
  std::string text() const { return "unknown permission " + permission; }
};

// "allow-" + command with "-" for "_": the id rule every manifest here follows.
std::string allow_id(std::string_view command);
std::string deny_id(std::string_view command);

// A manifest with an allow and a deny permission per command and the given default set.
Manifest manifest_of(std::string key, std::string plugin, std::span<const std::string_view> commands,
                     std::span<const std::string_view> default_set);

// The permission manifests of the shell's plug-ins.
const std::vector<Manifest>& builtin_manifests();

std::expected<AccessTable, ResolveError> resolve(std::span<const Manifest> manifests,
                                                 std::span<const Capability> capabilities);

// "*" stands for any text (also empty), "?" for one character.
bool glob_match(std::string_view pattern, std::string_view text);

// "plugin:window|set_size" -> {"window", "set_size"}; empty for application commands.
struct PluginCommand {
  std::string_view plugin;
  std::string_view command;
};
std::optional<PluginCommand> split_plugin_command(std::string_view full_name);

// May this caller invoke this command? Plug-in commands need an entry of the table;
// application commands (no "plugin:" prefix) only local content.
std::expected<void, Refusal> authorize(const AccessTable& table, std::string_view command,
                                       const Caller& caller);

// {"allow": [...], "deny": [...]}: how a plug-in finds its scope in the context's plugin_config.
nlohmann::ordered_json scope_to_json(const Scope& scope);
Scope scope_from_json(const nlohmann::ordered_json& value);  // anything malformed reads as empty

// The shell's access check over a resolved table.
AccessCheck access_check(AccessTable table);

// The scope values that apply to an allowed plug-in command: its own and its plug-in's.
Scope effective_scope(const AccessTable& table, std::string_view command);

}  // namespace platform::shell::acl
