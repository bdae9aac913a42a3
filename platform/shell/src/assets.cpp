/*
 * Builds an asset lookup over a table of brotli-compressed entries compiled into the program. The
 * table is indexed once into a shared map that the returned lookup keeps alive. Each call
 * decompresses the entry anew.
 */
#include "platform/shell/assets.hpp"

#include <algorithm>
#include <string>
#include <unordered_map>

#include "platform/shell/asset_dir.hpp"
#include "platform/shell/brotli.hpp"

namespace platform::shell {

AssetLookup embedded_assets(std::span<const EmbeddedAsset> table) {
  auto index = std::make_shared<std::unordered_map<std::string_view, std::span<const std::uint8_t>>>();
  // emplace keeps the first entry when a key repeats.
  for (const auto& entry : table) index->emplace(entry.key, entry.brotli);

  return [index](std::string_view path) -> std::optional<Asset> {
    // "app.js" and "/app.js" both look up "/app.js", so a table key without a leading slash is
    // never found.
    std::string key = path.starts_with('/') ? std::string(path) : "/" + std::string(path);
    auto it = index->find(key);
    if (it == index->end()) return std::nullopt;
    auto bytes = brotli_decompress(it->second);
    if (!bytes) return std::nullopt;
    return Asset{std::move(*bytes), std::string(mime_type_for(key))};
  };
}

}  // namespace platform::shell
