/*
 * Reads browser options from the environment: a port that must be a whole decimal number fitting
 * in 16 bits, and a port file placed under the data-directory variable or, failing that, under the
 * app's data directory for its identifier.
 */
#include <charconv>
#include <cstdlib>
#include <string_view>

#include "../log.hpp"
#include "platform/shell/browser.hpp"
#include "platform/shell/paths.hpp"

namespace platform::shell {

BrowserOptions browser_options_from_env(const Context& context) {
  BrowserOptions options;
  if (const char* text = std::getenv("MORVANTEL_BROWSER_PORT"); text && *text) {
    std::string_view value(text);
    std::uint16_t port = 0;
    auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), port);
    // Both checks matter: from_chars stops at the first non-digit, so "80x" leaves end short and
    // is rejected, and values above 65535 come back as out of range.
    if (ec == std::errc() && end == value.data() + value.size())
      options.port = port;
    else
      detail::log_line("MORVANTEL_BROWSER_PORT is not a port number; a free port is used");
  }
  if (const char* dir = std::getenv("MORVANTEL_DATA_DIR"); dir && *dir) {
    options.port_file = std::filesystem::path(dir) / "browser-port";
  } else if (!context.identifier.empty()) {
    if (auto dir = app_data_dir(context.identifier)) options.port_file = *dir / "browser-port";
  }
  return options;
}

}  // namespace platform::shell
