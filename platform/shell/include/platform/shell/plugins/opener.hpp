// The link opener: "plugin:opener|open_url" {url} opens an address with the system's default
// handler when the opener's URL scope allows it; "plugin:opener|reveal_item_in_dir" {path} shows
// a file's folder. Its page script hands link clicks meant for a new browsing context (target
// "_blank", or Ctrl/Shift held) with an http:, https:, mailto: or tel: address to open_url.
//
// The URL scope comes from the context: plugin_config["opener"]["scope"] = {"allow": [{"url":
// pattern}...], "deny": [...]}; without it nothing may be opened.
#pragma once

#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include "platform/shell/acl.hpp"
#include "platform/shell/ipc.hpp"

namespace platform::shell::plugins {

// Hands a URI to the system (any thread; may block briefly).
using Launcher = std::function<std::expected<void, std::string>(const std::string& uri)>;

// g_app_info_launch_default_for_uri.
std::expected<void, std::string> launch_with_default_handler(const std::string& uri);

// Allowed when some allow value's "url" pattern matches and no deny value's does.
bool url_in_scope(const acl::Scope& scope, std::string_view url);

// The page-side click rule, run at document start in local pages.
std::string_view opener_page_script();

Plugin opener(Launcher launcher = launch_with_default_handler);

}  // namespace platform::shell::plugins
