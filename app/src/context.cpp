/*
 * Assembles the fixed shell context: package facts, the single main window, the embedded web
 * assets, an access check built from the resolved permission table, a drawn window icon, and
 * per-plug-in configuration. generated_context builds the permission table once. plugin_config
 * reads the table before it is moved into the access check, so that order must hold.
 */
#include "context.hpp"

#include "build_config.hpp"
#include "capability.hpp"
#include "platform/shell/acl.hpp"
#include "platform/shell/fatal.hpp"

namespace morvantel {
namespace {

namespace shell = platform::shell;

constexpr const char* product_name = "Morvantel";
constexpr const char* version = "1.1.10";
constexpr const char* identifier = "com.tevra.morvantel";

shell::PackageInfo package_info() {
  return {
      .name = product_name,
      .version = version,
      .authors = "you",
      .description = "Morvantel - an agentic phone tool with Android (scrcpy) and iPhone (AirPlay) "
                     "mirroring and control",
      .crate_name = product_name,
  };
}

shell::WindowConfig main_window() {
  return {
      .label = "main",
      .title = product_name,
      .url = "index.html",
      .inner_size = {380, 750},
      .min_inner_size = {280, 400},
      .additional_browser_args = "--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection,"
                                 "msWebView2EnableTrackingPrevention",
  };
}

shell::acl::AccessTable access_table() {
  std::vector capabilities{main_capability()};
  // Resolves the main capability against the built-in manifests; a table that does not resolve
  // ends the program at start-up.
  auto table = shell::acl::resolve(shell::acl::builtin_manifests(), capabilities);
  if (!table) shell::fatal("the permission table does not resolve: " + table.error().text());
  return std::move(*table);
}

// The updater's settings, and each plug-in's global scope from the permission table.
nlohmann::ordered_json plugin_config(const shell::acl::AccessTable& table) {
  // The doubled-brace placeholders stay literally in the string; nothing here substitutes them.
  std::string endpoint = std::string("https://") + build_config::update_host +
                         "/update/tevra/morvantel/{{target}}-{{arch}}/{{current_version}}";
  nlohmann::ordered_json config{{"updater", {{"endpoints", {endpoint}}, {"pubkey", build_config::update_pubkey}}}};
  // Each plug-in's global scope sits under its own key, next to the updater's entry.
  for (const auto& [plugin, scope] : table.global_scopes)
    config[plugin]["scope"] = shell::acl::scope_to_json(scope);
  return config;
}

}  // namespace

shell::Icon default_window_icon() {
  // A light phone outline with a screen on a teal tile; every pixel opaque.
  constexpr std::uint32_t size = 32;
  // 32 × 32 × 4 = 4096 zeroed bytes; the loop below overwrites every pixel, so none keeps zero
  // alpha.
  shell::Icon icon{size, size, std::vector<std::uint8_t>(size * size * 4)};
  auto put = [&](std::uint32_t x, std::uint32_t y, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    // Row-major RGBA: pixel (10, 3) starts at byte (3 × 32 + 10) × 4 = 424.
    auto* p = &icon.rgba[(y * size + x) * 4];
    p[0] = r, p[1] = g, p[2] = b, p[3] = 255;
  };
  for (std::uint32_t y = 0; y < size; ++y) {
    for (std::uint32_t x = 0; x < size; ++x) {
      bool body = x >= 9 && x <= 22 && y >= 3 && y <= 28;
      bool screen = x >= 11 && x <= 20 && y >= 6 && y <= 23;
      bool button = x >= 15 && x <= 16 && y >= 25 && y <= 26;
      // The screen lies inside the body, so it is tested first. Button pixels (x 15–16, y 25–26)
      // are in the body but not the screen, and fall through to the tile colour, leaving a hole in
      // the outline.
      if (screen) put(x, y, 0x1e, 0x29, 0x3b);
      else if (body && !button) put(x, y, 0xf1, 0xf5, 0xf9);
      else put(x, y, 0x0d, 0x94, 0x88);
    }
  }
  return icon;
}

// The table must exist before plugin_config reads its scopes; it is moved into the access check
// only afterwards.
shell::Context generated_context() {
  auto table = access_table();
  auto config = plugin_config(table);
  return {
      .product_name = product_name,
      .version = version,
      .identifier = identifier,
      .package = package_info(),
      .windows = {main_window()},
      .assets = shell::embedded_assets(embedded_assets()),
      .access = shell::acl::access_check(std::move(table)),
      .default_icon = default_window_icon(),
      .plugin_config = std::move(config),
  };
}

}  // namespace morvantel
