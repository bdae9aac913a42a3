/*
 * Finds the user's Documents folder from the environment and the text of user-dirs.dirs. HOME and
 * XDG_CONFIG_HOME count only when they are absolute. The file is scanned line by line, and the
 * last valid entry for the key is kept. ~/Documents is used when the file cannot be read or has no
 * valid entry.
 */
#include "commands/user_dirs.hpp"

#include "ombrisk/core/file_io.hpp"

namespace morvantel::commands {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view blanks = " \t";

// A line of blanks only yields an empty view, which no later prefix test matches.
std::string_view skip_blanks(std::string_view text) {
  const auto start = text.find_first_not_of(blanks);
  return start == std::string_view::npos ? std::string_view{} : text.substr(start);
}

// The quoted value at the start of `text`, unescaped; nullopt without a closing quote.
std::optional<std::string> quoted(std::string_view text) {
  if (!text.starts_with('"')) return std::nullopt;
  std::string value;
  for (std::size_t i = 1; i < text.size(); ++i) {
    if (text[i] == '"') return value;
    // A backslash takes the next character literally: "a\"b" gives a"b. A backslash at the very
    // end is kept as itself, and the loop then ends with no closing quote.
    if (text[i] == '\\' && i + 1 < text.size()) ++i;
    value.push_back(text[i]);
  }
  return std::nullopt;
}

std::optional<fs::path> entry_of_line(std::string_view line, std::string_view key, const fs::path& home) {
  line = skip_blanks(line);
  if (!line.starts_with(key)) return std::nullopt;
  line = skip_blanks(line.substr(key.size()));
  // Requiring '=' right after the key rejects longer keys sharing its prefix: for key
  // XDG_DOCUMENTS_DIR, the line XDG_DOCUMENTS_DIRX=... fails here.
  if (!line.starts_with('=')) return std::nullopt;
  auto value = quoted(skip_blanks(line.substr(1)));
  if (!value) return std::nullopt;

  constexpr std::string_view home_word = "$HOME";
  fs::path folder;
  // "$HOME" must stand alone or be followed by '/': "$HOMEdir" skips this branch and, not starting
  // with '/', is rejected.
  if (std::string_view(*value).starts_with(home_word) &&
      (value->size() == home_word.size() || (*value)[home_word.size()] == '/')) {
    std::string rest = value->substr(home_word.size());
    while (rest.starts_with('/')) rest.erase(0, 1);
    // "$HOME/" or "$HOME//" leave nothing after the slashes are stripped and give the home folder
    // itself.
    folder = rest.empty() ? home : home / rest;
  } else if (value->starts_with('/')) {
    folder = *value;
  } else {
    return std::nullopt;
  }
  while (folder.has_relative_path() && !folder.has_filename()) folder = folder.parent_path();
  return folder;
}

std::optional<fs::path> absolute_env(const ombrisk::core::EnvLookup& env, const char* name) {
  auto value = env(name);
  // A relative or missing value is treated as unset.
  if (!value || !value->starts_with('/')) return std::nullopt;
  return fs::path(*value);
}

}  // namespace

std::optional<fs::path> user_dir_entry(std::string_view config, std::string_view key, const fs::path& home) {
  std::optional<fs::path> found;
  while (!config.empty()) {
    const auto end = config.find('\n');
    const auto line = config.substr(0, end);
    // The last line is read even without a trailing newline.
    config = end == std::string_view::npos ? std::string_view{} : config.substr(end + 1);
    // A later line that fails to parse leaves an earlier valid entry in place.
    if (auto folder = entry_of_line(line, key, home)) found = std::move(folder);
  }
  return found;
}

std::expected<fs::path, std::string> user_documents_dir(const ombrisk::core::EnvLookup& env) {
  const auto home = absolute_env(env, "HOME");
  if (!home) return std::unexpected(std::string("unknown path"));
  // A relative XDG_CONFIG_HOME is ignored in favour of ~/.config.
  const auto config_home = absolute_env(env, "XDG_CONFIG_HOME").value_or(*home / ".config");
  // An unreadable file and a file without the entry both fall back to ~/Documents.
  if (auto config = ombrisk::core::read_whole_file(config_home / "user-dirs.dirs"))
    if (auto folder = user_dir_entry(*config, "XDG_DOCUMENTS_DIR", *home)) return *folder;
  return *home / "Documents";
}

}  // namespace morvantel::commands
