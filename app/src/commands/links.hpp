// The two web pages the page opens in the system's browser.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace morvantel::commands {

// Scheme and host, no path, no trailing "/".
inline constexpr std::string_view product_homepage = "https://morvantel.invalid";
inline constexpr std::string_view platform_tools_page =
    "https://developer.android.com/tools/releases/platform-tools";

// The homepage, or a page below it: `path` trimmed of white space, its leading slashes dropped,
// and nothing else changed ("en/hardware" and " /en/hardware " give the same address).
std::string homepage_address(std::optional<std::string_view> path);

}  // namespace morvantel::commands
