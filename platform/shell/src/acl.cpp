/*
 * Builds an access table from plug-in manifests and capabilities, then checks page calls against
 * it. `resolve` passes each permission reference of each capability to `Resolver`. The resolver
 * expands "default" sets recursively and records allow and deny entries under full names such as
 * "plugin:dialog|open". Scope values go to the command, or to the whole plug-in when a permission
 * names no command. `authorize` lets deny entries win over allow entries, and lets non-plug-in
 * commands through for local content only. `access_check` wraps a finished table in the callable
 * the app uses. `effective_scope` and the JSON helpers give plug-ins their scope values.
 */
#include "platform/shell/acl.hpp"

#include <algorithm>
#include <set>

namespace platform::shell::acl {
namespace {

constexpr std::string_view plugin_prefix = "plugin:";

// Permission ids use dashes where command names use underscores: "open_url" becomes "open-url".
std::string dashed(std::string_view command) {
  std::string out(command);
  std::ranges::replace(out, '_', '-');
  return out;
}

// Builds the key the tables use, which is also the name a page sends: ("dialog", "open") gives
// "plugin:dialog|open".
std::string full_name(std::string_view plugin, std::string_view command) {
  return std::string(plugin_prefix) + std::string(plugin) + "|" + std::string(command);
}

void append_scope(Scope& into, const Scope& from) {
  into.allow.insert(into.allow.end(), from.allow.begin(), from.allow.end());
  into.deny.insert(into.deny.end(), from.deny.begin(), from.deny.end());
}

// Two capabilities that grant the same command with identical window, webview and content rules
// are stored only once.
void add_entry(CommandMap& map, const std::string& name, const Entry& entry) {
  auto& entries = map[name];
  if (std::ranges::find(entries, entry) == entries.end()) entries.push_back(entry);
}

bool matches_any(const std::vector<std::string>& patterns, std::string_view label) {
  return std::ranges::any_of(patterns, [&](const std::string& p) { return glob_match(p, label); });
}

// Content must match exactly; after that, one matching window label or one matching webview label
// is enough.
bool entry_matches(const Entry& entry, const Caller& caller) {
  if (entry.content != caller.content) return false;
  return matches_any(entry.windows, caller.window) || matches_any(entry.webviews, caller.webview);
}

bool any_entry_matches(const CommandMap& map, std::string_view command, const Caller& caller) {
  auto it = map.find(command);
  if (it == map.end()) return false;
  return std::ranges::any_of(it->second, [&](const Entry& e) { return entry_matches(e, caller); });
}

// Walks permission references (sets included) and applies each permission once.
class Resolver {
 public:
  Resolver(std::span<const Manifest> manifests, AccessTable& table)
      : manifests_(manifests), table_(table) {}

  // `seen_` is reset for each top-level reference, so cycles and repeats are cut only within one
  // reference's expansion.
  std::expected<void, ResolveError> grant(const std::string& reference, const Entry& entry) {
    seen_.clear();
    return visit(reference, nullptr, entry);
  }

 private:
  const Manifest* manifest_by_key(std::string_view key) const {
    auto it = std::ranges::find(manifests_, key, &Manifest::key);
    return it == manifests_.end() ? nullptr : &*it;
  }

  // A reference is "<manifest key>:<id>", or a bare id inside the manifest `within`.
  std::expected<void, ResolveError> visit(const std::string& reference, const Manifest* within,
                                          const Entry& entry) {
    const Manifest* manifest = within;
    std::string id = reference;
    // The split is at the last colon, so "core:path:default" names manifest "core:path" and id
    // "default". A reference with no colon needs a `within` manifest, which only the expansion of
    // a default set supplies; a top-level bare id is therefore an error.
    if (auto colon = reference.rfind(':'); colon != std::string::npos) {
      manifest = manifest_by_key(std::string_view(reference).substr(0, colon));
      id = reference.substr(colon + 1);
    }
    if (!manifest) return std::unexpected(ResolveError{reference});
    // Keys use the manifest key rather than the written reference, so "default" reached as
    // "core:window:default" and as a bare member counts once.
    if (!seen_.insert(manifest->key + ":" + id).second) return {};

    // "default" is checked before the permission list, so it always means the manifest's default
    // set. The set's members resolve with this manifest as `within`.
    if (id == "default") {
      for (const auto& member : manifest->default_set)
        if (auto r = visit(member, manifest, entry); !r) return r;
      return {};
    }
    auto it = std::ranges::find(manifest->permissions, id, &Permission::id);
    // A reference to an id the manifest does not declare fails the whole `resolve`.
    if (it == manifest->permissions.end()) return std::unexpected(ResolveError{reference});
    apply(*manifest, *it, entry);
    return {};
  }

  void apply(const Manifest& manifest, const Permission& permission, const Entry& entry) {
    // A scope with only deny values still counts, so deny-only permissions are recorded too.
    bool has_scope = !permission.scope.allow.empty() || !permission.scope.deny.empty();
    for (const auto& c : permission.allow_commands) {
      auto name = full_name(manifest.plugin, c);
      add_entry(table_.allowed, name, entry);
      if (has_scope) append_scope(table_.command_scopes[name], permission.scope);
    }
    for (const auto& c : permission.deny_commands)
      add_entry(table_.denied, full_name(manifest.plugin, c), entry);
    // A permission that names no command carries scope values for the whole plug-in.
    if (has_scope && permission.allow_commands.empty() && permission.deny_commands.empty())
      append_scope(table_.global_scopes[manifest.plugin], permission.scope);
  }

  std::span<const Manifest> manifests_;
  AccessTable& table_;
  std::set<std::string> seen_;
};

}  // namespace

// For example, allow_id("reveal_item_in_dir") gives "allow-reveal-item-in-dir", the id
// `manifest_of` registers for that command.
std::string allow_id(std::string_view command) { return "allow-" + dashed(command); }
std::string deny_id(std::string_view command) { return "deny-" + dashed(command); }

// Each command gets exactly two permissions, "allow-<cmd>" and "deny-<cmd>", with empty scopes.
// `default_set` is copied as given, so its ids must match these or permissions added later.
Manifest manifest_of(std::string key, std::string plugin, std::span<const std::string_view> commands,
                     std::span<const std::string_view> default_set) {
  Manifest m{std::move(key), std::move(plugin), {}, {}};
  for (auto c : commands) {
    m.permissions.push_back(Permission{allow_id(c), {std::string(c)}, {}, {}});
    m.permissions.push_back(Permission{deny_id(c), {}, {std::string(c)}, {}});
  }
  for (auto d : default_set) m.default_set.emplace_back(d);
  return m;
}

// The first reference that cannot be resolved stops the whole resolution; no partial table is
// returned.
std::expected<AccessTable, ResolveError> resolve(std::span<const Manifest> manifests,
                                                 std::span<const Capability> capabilities) {
  AccessTable table;
  Resolver resolver(manifests, table);
  for (const auto& cap : capabilities) {
    Entry entry{cap.windows, cap.webviews, cap.content};
    for (const auto& p : cap.permissions)
      if (auto r = resolver.grant(p, entry); !r) return std::unexpected(r.error());
  }
  return table;
}

// Matching is iterative with single-star backtracking: '?' takes one character and '*' takes any
// run, including an empty one. For "a*c" against "abbc", the '*' first takes nothing. Each
// mismatch moves `resume` one character on, until 'c' lines up at index 3, and the match succeeds.
bool glob_match(std::string_view pattern, std::string_view text) {
  size_t p = 0, t = 0;
  size_t star = std::string_view::npos, resume = 0;
  while (t < text.size()) {
    // A literal match takes priority over a '*' in the same position, and '*' is checked only when
    // the characters differ.
    if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == text[t])) {
      ++p, ++t;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = t;
    } else if (star != std::string_view::npos) {
      // On a mismatch after a '*', the pattern restarts just past that star and the star swallows
      // one more text character.
      p = star + 1;
      t = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // Trailing stars can match empty text, so "main*" matches "main" once those stars are skipped
  // here.
  return p == pattern.size();
}

std::optional<PluginCommand> split_plugin_command(std::string_view name) {
  if (!name.starts_with(plugin_prefix)) return std::nullopt;
  name.remove_prefix(plugin_prefix.size());
  auto bar = name.find('|');
  // "plugin:dialog" with no bar still counts as a plug-in command, with an empty command part.
  if (bar == std::string_view::npos) return PluginCommand{name, {}};
  return PluginCommand{name.substr(0, bar), name.substr(bar + 1)};
}

std::expected<void, Refusal> authorize(const AccessTable& table, std::string_view command,
                                       const Caller& caller) {
  auto refuse = [&] { return std::unexpected(Refusal{std::string(command)}); };
  // Application commands are not in the table: local pages may call any of them, and remote pages
  // none.
  if (!split_plugin_command(command)) {
    if (caller.content == Content::local) return {};
    return refuse();
  }
  // Deny is checked first, so a matching deny entry refuses the call even when an allow entry also
  // matches.
  if (any_entry_matches(table.denied, command, caller)) return refuse();
  if (!any_entry_matches(table.allowed, command, caller)) return refuse();
  return {};
}

// The command's own scope values come first, followed by any plug-in-wide values, for example the
// opener's default URL patterns.
Scope effective_scope(const AccessTable& table, std::string_view command) {
  Scope scope;
  if (auto it = table.command_scopes.find(command); it != table.command_scopes.end())
    append_scope(scope, it->second);
  if (auto split = split_plugin_command(command)) {
    if (auto it = table.global_scopes.find(split->plugin); it != table.global_scopes.end())
      append_scope(scope, it->second);
  }
  return scope;
}

}  // namespace platform::shell::acl

namespace platform::shell::acl {

// The table is frozen behind a shared const pointer, so every copy of the returned callable reads
// the same table without locking.
AccessCheck access_check(AccessTable table) {
  auto shared = std::make_shared<const AccessTable>(std::move(table));
  return [shared](std::string_view command, const CallerInfo& caller) {
    Caller c{caller.window_label, caller.webview_label, caller.local ? Content::local : Content::remote};
    return authorize(*shared, command, c).has_value();
  };
}

}  // namespace platform::shell::acl

namespace platform::shell::acl {

nlohmann::ordered_json scope_to_json(const Scope& scope) {
  return {{"allow", scope.allow}, {"deny", scope.deny}};
}

// Anything that is not an object gives an empty scope. A missing or non-array "allow" or "deny"
// gives an empty list for that side only.
Scope scope_from_json(const nlohmann::ordered_json& value) {
  Scope scope;
  if (!value.is_object()) return scope;
  auto list = [&](const char* key) {
    auto it = value.find(key);
    return it != value.end() && it->is_array() ? std::vector<nlohmann::ordered_json>(it->begin(), it->end())
                                               : std::vector<nlohmann::ordered_json>{};
  };
  scope.allow = list("allow");
  scope.deny = list("deny");
  return scope;
}

}  // namespace platform::shell::acl
