// Brotli for the embedded web UI: compressed once at build time, decompressed per request.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace platform::shell {

// Best compression; used by the build's asset generator and by tests.
std::vector<std::uint8_t> brotli_compress(std::span<const std::uint8_t> data);

// The decompressed bytes, or nullopt for truncated, corrupt or trailing data.
std::optional<std::vector<std::uint8_t>> brotli_decompress(std::span<const std::uint8_t> compressed);

}  // namespace platform::shell
