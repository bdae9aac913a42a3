// Serving the UI from a folder (a development build's dist/) instead of the embedded table; the
// shell's serving path is the same either way, only the lookup differs.
#pragma once
#include <filesystem>
#include <string_view>

#include "platform/shell/context.hpp"

namespace platform::shell {

// The MIME type the shell sends for a file name, by its extension ("application/octet-stream" when
// unknown).
std::string_view mime_type_for(std::string_view path);

// A lookup that reads `root` + path for each request. Paths with "..", "\\", NUL or a non-absolute
// form give nothing, as do files outside `root` reached through links.
AssetLookup directory_assets(std::filesystem::path root);

}  // namespace platform::shell
