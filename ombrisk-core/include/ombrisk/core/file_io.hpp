// Whole-file reads, and whole-file writes that a crash or a full disk never leave half done.
#pragma once
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace ombrisk::core {

std::expected<std::string, std::error_code> read_whole_file(const std::filesystem::path& path);

// Writes `bytes` to a temporary file next to `path`, flushes it to disk and renames it over
// `path`; on failure the old content (or absence) of `path` is left as it was. The temporary
// name starts with a dot and does not end in ".json", so folder listings pass over it.
std::expected<void, std::error_code> atomic_write_file(const std::filesystem::path& path,
                                                       std::string_view bytes);

}  // namespace ombrisk::core
