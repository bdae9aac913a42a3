/*
 * Serves files from a folder on disk as assets and picks a MIME type from the extension of a
 * request path. Each lookup first checks the path lexically: it must have a leading slash, no
 * backslash or NUL, and no "." or ".." segment. It then resolves the path through the filesystem
 * and checks again that it lies under the canonical root. The returned lookup owns its root and
 * reads the whole file on every call.
 */
#include "platform/shell/asset_dir.hpp"

#include <array>
#include <fstream>
#include <iterator>
#include <system_error>

namespace platform::shell {

namespace {

// Only the text side is lowered, so a suffix must already be lowercase: "LOGO.PNG" matches ".png".
bool ends_with_ci(std::string_view text, std::string_view suffix) {
  if (text.size() < suffix.size()) return false;
  auto tail = text.substr(text.size() - suffix.size());
  for (std::size_t i = 0; i < suffix.size(); ++i) {
    char c = tail[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != suffix[i]) return false;
  }
  return true;
}

// A request path we are willing to map onto the folder: absolute, "/" separated, no way out.
bool safe_request_path(std::string_view path) {
  if (path.empty() || path.front() != '/') return false;
  if (path.find('\0') != std::string_view::npos || path.find('\\') != std::string_view::npos) return false;
  // Walks each segment between slashes; "/a//b" and "/a/" yield empty segments, which pass.
  std::size_t start = 1;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    auto part = path.substr(start, end - start);
    if (part == "." || part == "..") return false;
    start = end + 1;
  }
  return true;
}

}  // namespace

std::string_view mime_type_for(std::string_view path) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 17> types{{
      {".html", "text/html"},
      {".js", "text/javascript"},
      {".mjs", "text/javascript"},
      {".css", "text/css"},
      {".json", "application/json"},
      {".map", "application/json"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},
      {".webp", "image/webp"},
      {".ico", "image/vnd.microsoft.icon"},
      {".woff", "font/woff"},
      {".woff2", "font/woff2"},
      {".wasm", "application/wasm"},
      {".txt", "text/plain"},
  }};
  // The first suffix that ends the path wins; an unknown or missing extension falls through to the
  // generic binary type.
  for (auto [suffix, type] : types)
    if (ends_with_ci(path, suffix)) return type;
  return "application/octet-stream";
}

AssetLookup directory_assets(std::filesystem::path root) {
  std::error_code ec;
  auto canonical_root = std::filesystem::weakly_canonical(root, ec);
  // If the root cannot be resolved it is used as given, and the containment check below compares
  // against that path.
  if (ec) canonical_root = root;
  return [root = std::move(canonical_root)](std::string_view path) -> std::optional<Asset> {
    if (!safe_request_path(path)) return std::nullopt;
    std::error_code ec;
    // canonical follows symlinks and requires the target to exist, so a missing file fails here
    // rather than at open.
    auto file = std::filesystem::canonical(root / std::filesystem::path(path.substr(1)), ec);
    if (ec || !std::filesystem::is_regular_file(file, ec)) return std::nullopt;
    auto rel = file.lexically_relative(root);
    // This second check catches a symlink inside the folder that resolves outside it: its relative
    // path begins with "..".
    if (rel.empty() || *rel.begin() == "..") return std::nullopt;
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    Asset asset;
    asset.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // Reaching end of file is expected here; only badbit marks a real read error.
    if (in.bad()) return std::nullopt;
    // The type comes from the requested path, not the resolved file, so a symlink's own name
    // decides it.
    asset.mime_type = std::string(mime_type_for(path));
    return asset;
  };
}

}  // namespace platform::shell
