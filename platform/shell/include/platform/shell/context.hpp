// What the shell is told about the application when it is built: constant data fixed at build time
// (the app's generated context fills it in).
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/shell/geometry.hpp"

namespace platform::shell {

// One file of the web UI as served to the page.
struct Asset {
  std::vector<std::uint8_t> bytes;
  std::string mime_type;  // "text/html", "application/javascript", ...
};

// Answers a page request for an absolute path ("/index.html", "/assets/x.js"); nullopt when the
// path is not one of the UI's files. Called from any thread.
using AssetLookup = std::function<std::optional<Asset>(std::string_view path)>;

// Who is calling a command, as the native side knows it (never what the page claims).
struct CallerInfo {
  std::string_view window_label;   // the window that holds the calling web view ("main")
  std::string_view webview_label;  // the calling web view ("main", "banner")
  bool local = false;              // the view shows the application's own content
};

// Decides every call a page makes, plug-in commands ("plugin:window|set_size") and the app's own
// alike, for a caller. The app wires acl::authorize in here. Called from any thread.
using AccessCheck = std::function<bool(std::string_view command, const CallerInfo& caller)>;

struct WindowConfig {
  std::string label = "main";
  std::string title;
  std::string url = "index.html";  // a page of the assets, or an http(s) address in development
  LogicalSize inner_size{380, 750};
  LogicalSize min_inner_size{280, 400};
  std::string additional_browser_args{};
};

struct PackageInfo {
  std::string name;
  std::string version;
  std::string authors;
  std::string description;
  std::string crate_name;
};

// An image in 8-bit RGBA, row by row.
struct Icon {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;
};

struct Context {
  std::string product_name;
  std::string version;
  std::string identifier;
  PackageInfo package;
  std::vector<WindowConfig> windows;
  AssetLookup assets;  // empty: the shell serves nothing
  AccessCheck access;  // empty: every call is refused
  Icon default_icon;
  nlohmann::ordered_json plugin_config = nlohmann::ordered_json::object();  // {"updater": {...}}
};

}  // namespace platform::shell
