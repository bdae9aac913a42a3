// The web UI embedded in the program: a build-time table of Brotli-compressed files keyed by
// the absolute path the page requests ("/index.html", "/assets/index-1a2b.js").
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "platform/shell/context.hpp"

namespace platform::shell {

struct EmbeddedAsset {
  std::string_view key;
  std::span<const std::uint8_t> brotli;
};

// Looks a path up by exact key ("index.html" counts as "/index.html") and decompresses the
// entry on each request. A missing key or data that does not decompress gives nothing.
// The table must outlive the lookup (generated tables are static).
AssetLookup embedded_assets(std::span<const EmbeddedAsset> table);

}  // namespace platform::shell
