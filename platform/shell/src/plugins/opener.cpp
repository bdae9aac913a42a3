/*
 * Provides the opener plug-in. Its "open_url" command opens a URL only when the scope in the app's
 * plug-in config allows it, and its "reveal_item_in_dir" command opens the folder that holds a
 * path. A page script sends link clicks meant for a new window to "open_url". Both commands end in
 * launch, which runs the Launcher on the blocking pool. launch_with_default_handler is a GIO-based
 * Launcher that hands a URI to the desktop's default application.
 */
#include "platform/shell/plugins/opener.hpp"

#include <filesystem>
#include <memory>

#include <gio/gio.h>

#include "../args.hpp"
#include "platform/rt/blocking.hpp"

namespace platform::shell::plugins {
namespace {

using json = nlohmann::ordered_json;

// Wraps an already known result in a task, so early errors share the CommandTask return type.
CommandTask ready(CommandResult result) { co_return result; }

// The Launcher may block on desktop lookups, so it runs on the blocking pool; success answers null
// and failure passes the launcher's text on.
CommandTask launch(Launcher launcher, std::string uri) {
  // The task is made outside the co_await: GCC 12 destroys temporaries of a co_await
  // expression twice.
  auto task = rt::run_blocking([launcher, uri] { return launcher(uri); });
  auto done = co_await std::move(task);
  if (!done) co_return std::unexpected(done.error());
  co_return json(nullptr);
}

// Entries that are not objects with a string "url" are skipped; the first glob match decides.
bool any_url_matches(const std::vector<json>& values, std::string_view url) {
  for (const auto& value : values) {
    auto it = value.find("url");
    if (value.is_object() && it != value.end() && it->is_string() &&
        acl::glob_match(it->get_ref<const std::string&>(), url))
      return true;
  }
  return false;
}

std::optional<CommandTask> open_url(const Launcher& launcher, const json& args, const InvokeContext& ctx) {
  auto value = detail::required_arg(args, ctx.command, "url");
  if (!value) return ready(std::unexpected(value.error()));
  if (!(*value)->is_string()) return ready(std::unexpected(detail::arg_error(ctx.command, "url", "expected a string")));
  const auto& url = (*value)->get_ref<const std::string&>();

  // The scope is read from the plug-in config on every call; with no "opener" entry the scope
  // stays default-constructed.
  const auto& config = ctx.app.context().plugin_config;
  acl::Scope scope;
  if (config.contains("opener")) scope = acl::scope_from_json(config["opener"].value("scope", json()));
  // A URL outside the scope is refused with its text in the error, and nothing is launched.
  if (!url_in_scope(scope, url)) return ready(std::unexpected("Not allowed to open url " + url));
  return launch(launcher, url);
}

// The path must be absolute and exist, and a filesystem error counts as not existing. A file gives
// its parent folder and a folder gives itself: /home/u/a.txt gives the URI for /home/u.
std::expected<std::string, std::string> folder_uri(const std::string& path) {
  std::filesystem::path p(path);
  std::error_code ec;
  if (!p.is_absolute() || !std::filesystem::exists(p, ec)) return std::unexpected("path does not exist: " + path);
  auto folder = std::filesystem::is_directory(p, ec) ? p : p.parent_path();
  // g_filename_to_uri returns a newly allocated string, which the unique_ptr frees with g_free.
  std::unique_ptr<gchar, decltype(&g_free)> uri(g_filename_to_uri(folder.c_str(), nullptr, nullptr), g_free);
  if (!uri) return std::unexpected("cannot show " + path);
  return std::string(uri.get());
}

std::optional<CommandTask> reveal_item_in_dir(const Launcher& launcher, const json& args, const InvokeContext& ctx) {
  std::string path;
  // "path" takes precedence over "paths"; from "paths" only the first entry is used, and it must
  // be a string.
  if (auto it = args.find("path"); it != args.end() && it->is_string()) {
    path = it->get<std::string>();
  } else if (auto list = args.find("paths"); list != args.end() && list->is_array() && !list->empty() &&
                                             (*list)[0].is_string()) {
    path = (*list)[0].get<std::string>();
  } else {
    return ready(std::unexpected(detail::arg_error(ctx.command, "path", "expected a path")));
  }
  auto uri = folder_uri(path);
  if (!uri) return ready(std::unexpected(uri.error()));
  // The launcher gets the folder URI, so only the containing folder is opened.
  return launch(launcher, *uri);
}

// Runs after the page's own handlers (bubble phase on window), so a click the page handled or
// cancelled is left alone.
constexpr std::string_view page_script = R"js((() => {
  if (window.__MORVANTEL_OPENER__) return;
  window.__MORVANTEL_OPENER__ = true;
  const schemes = new Set(['http:', 'https:', 'mailto:', 'tel:']);
  let serial = 0;
  const open = (url) => {
    const ipc = window.__MORVANTEL_IPC__;
    if (ipc && typeof ipc.invoke === 'function') {
      Promise.resolve(ipc.invoke('plugin:opener|open_url', { url })).catch(() => {});
      return;
    }
    const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.ipc;
    if (handler) {
      // Callback ids far above the page client's own; the reply is not needed.
      handler.postMessage(JSON.stringify({ cmd: 'plugin:opener|open_url', callback: 2 ** 52 + serial++, args: { url } }));
    }
  };
  window.addEventListener('click', (event) => {
    if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return;
    const path = typeof event.composedPath === 'function' ? event.composedPath() : [event.target];
    const link = path.find((node) => node instanceof HTMLAnchorElement && node.hasAttribute('href'));
    if (!link || !link.href) return;
    if (link.target !== '_blank' && !event.ctrlKey && !event.shiftKey) return;
    let url;
    try { url = new URL(link.href, window.location.href); } catch { return; }
    if (!schemes.has(url.protocol)) return;
    event.preventDefault();
    open(url.href);
  });
})();
)js";

}  // namespace

std::expected<void, std::string> launch_with_default_handler(const std::string& uri) {
  GError* error = nullptr;
  // With no launch context, GIO uses its defaults; on failure, the GError message is copied before
  // the error is freed.
  if (g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) return {};
  std::string text = error ? error->message : "no handler";
  if (error) g_error_free(error);
  return std::unexpected("cannot open " + uri + ": " + text);
}

bool url_in_scope(const acl::Scope& scope, std::string_view url) {
  // Deny overrides allow: a URL that matches both an allow entry and a deny entry is refused, and
  // one matching no allow entry is refused too.
  return any_url_matches(scope.allow, url) && !any_url_matches(scope.deny, url);
}

// This is the same script the plug-in registers in page_scripts.
std::string_view opener_page_script() { return page_script; }

Plugin opener(Launcher launcher) {
  Plugin plugin;
  plugin.name = "opener";
  plugin.commands = [launcher = std::move(launcher)](std::string name, json args,
                                                     InvokeContext ctx) -> std::optional<CommandTask> {
    if (name == "open_url") return open_url(launcher, args, ctx);
    if (name == "reveal_item_in_dir") return reveal_item_in_dir(launcher, args, ctx);
    return std::nullopt;
  };
  // The script sets a window flag on its first run, so running it twice in one page adds only one
  // click listener.
  plugin.page_scripts.emplace_back(page_script);
  return plugin;
}

}  // namespace platform::shell::plugins
