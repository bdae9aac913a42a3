/*
 * Stores each macro as a pretty-printed JSON file in one folder, named by macro_file_name from the
 * macro's name, next to an order file that lists names for display order. Every operation maps a
 * name to a path through checked_path, which refuses the order file's own name. Saving and
 * renaming also use check_not_taken, because several names can map to one file name. Writes go
 * through atomic_write_file. Listing reads every .json file except the order file, skips those it
 * cannot read, then sorts by the order file.
 */
#include "ombrisk/core/macro_files.hpp"

#include <algorithm>
#include <limits>
#include <optional>

#include "ombrisk/core/file_io.hpp"
#include "ombrisk/core/utf8.hpp"

namespace ombrisk::core {

namespace fs = std::filesystem;

namespace {

MacroFileError file_system_error(std::error_code ec) {
  // Wraps an OS error code together with its message text.
  return {MacroFileError::Kind::file_system, ec.message(), ec};
}

// Used as the os_error when a file's bytes are not valid UTF-8.
const std::error_code not_utf8 = std::make_error_code(std::errc::illegal_byte_sequence);

// The whole file as UTF-8 text; invalid UTF-8 counts as a read failure.
std::expected<std::string, MacroFileError> read_text(const fs::path& path) {
  auto bytes = read_whole_file(path);
  // Read failures and invalid UTF-8 are both reported as Kind::file_system.
  if (!bytes) return std::unexpected(file_system_error(bytes.error()));
  if (!is_valid_utf8(*bytes))
    return std::unexpected(MacroFileError{MacroFileError::Kind::file_system,
                                          "stream did not contain valid UTF-8", not_utf8});
  return std::move(*bytes);
}

std::expected<Macro, MacroFileError> read_macro(const fs::path& path) {
  // Read problems come back as file_system and bad JSON or schema problems as parse_failed.
  auto text = read_text(path);
  if (!text) return std::unexpected(text.error());
  auto macro = macro_from_json_text(*text);
  if (!macro)
    return std::unexpected(MacroFileError{MacroFileError::Kind::parse_failed, macro.error().message});
  return std::move(*macro);
}

std::expected<void, MacroFileError> write_text(const fs::path& path, std::string_view text) {
  if (auto written = atomic_write_file(path, text); !written)
    return std::unexpected(file_system_error(written.error()));
  return {};
}

std::expected<void, MacroFileError> create_folder(const fs::path& dir) {
  std::error_code ec;
  // An existing folder is not an error.
  fs::create_directories(dir, ec);
  if (ec) return std::unexpected(file_system_error(ec));
  return {};
}

// The order file is no macro: a macro whose file name would be it is refused.
std::expected<fs::path, MacroFileError> checked_path(const fs::path& dir, std::string_view name) {
  const auto file_name = macro_file_name(name);
  // For example, "_order", " _order " and "?order" all map to "_order.json" and are refused.
  if (file_name == macro_order_file_name)
    return std::unexpected(MacroFileError{
        MacroFileError::Kind::reserved_name,
        "The macro name '" + std::string(name) + "' is reserved: its file would be " +
            std::string(macro_order_file_name) + ", which holds the macro order"});
  return dir / file_name;
}

// Refuses to replace a file that holds a macro of a different name (two names that map to
// one file name); a file that is no readable macro may be replaced.
std::expected<void, MacroFileError> check_not_taken(const fs::path& path, std::string_view name) {
  std::error_code ec;
  if (!fs::exists(path, ec)) return {};
  auto existing = read_macro(path);
  // A file that is not a readable macro, or that holds this same name (saving an edited macro over
  // itself), may be overwritten.
  if (!existing || existing->name == name) return {};
  return std::unexpected(MacroFileError{
      MacroFileError::Kind::name_taken,
      "A macro named '" + existing->name + "' is already stored as " +
          path.filename().string() + "; choose a name that differs from '" + std::string(name) +
          "' in more than the characters a file name cannot hold"});
}

bool same_file(const fs::path& a, const fs::path& b) {
  if (a == b) return true;
  std::error_code ec;
  // Catches different paths to one file, such as names that differ only in letter case on a
  // case-insensitive file system. A comparison error counts as different files.
  return fs::equivalent(a, b, ec);
}

// The order list of "_order.json": empty when the file is absent or holds no list of texts.
std::expected<std::vector<std::string>, MacroFileError> read_order(const fs::path& dir) {
  const auto path = dir / macro_order_file_name;
  std::error_code ec;
  if (!fs::exists(path, ec)) return std::vector<std::string>{};
  auto text = read_text(path);
  if (!text) return std::unexpected(text.error());
  const auto value = platform::json::Value::parse(*text, nullptr, false);
  std::vector<std::string> order;
  // Any value that is not an array gives an empty order.
  if (!value.is_array()) return order;
  for (const auto& element : value) {
    // A single non-string element discards the whole list.
    if (!element.is_string()) return std::vector<std::string>{};
    order.push_back(element.get<std::string>());
  }
  return order;
}

void sort_by_order(std::vector<MacroSummary>& macros, const std::vector<std::string>& order) {
  if (order.empty()) return;
  // A name's key is its position in the order, and unlisted names get the maximum key. With order
  // ["b","a"], macros [a,c,b] sort to [b,a,c]. The stable sort keeps unlisted names in their
  // directory order, and a name listed twice uses its first position.
  const auto key = [&](const MacroSummary& m) {
    const auto at = std::find(order.begin(), order.end(), m.name);
    return at == order.end() ? std::numeric_limits<std::size_t>::max()
                             : static_cast<std::size_t>(at - order.begin());
  };
  std::stable_sort(macros.begin(), macros.end(),
                   [&](const MacroSummary& a, const MacroSummary& b) { return key(a) < key(b); });
}

}  // namespace

platform::json::Value to_json(const MacroSummary& summary) {
  platform::json::Value out = platform::json::Value::object();
  out["name"] = summary.name;
  out["event_count"] = summary.event_count;
  return out;
}

std::string macro_file_name(std::string_view name) {
  std::string stem;
  while (!name.empty()) {
    const auto step = utf8_next(name);
    // Invalid UTF-8 yields no scalar and becomes '_'.
    const char32_t c = step.scalar.value_or(U'_');
    const bool kept = (c >= U'A' && c <= U'Z') || (c >= U'a' && c <= U'z') ||
                      (c >= U'0' && c <= U'9') || c == U'-' || c == U'_' || c == U' ';
    // Each scalar, not each byte, becomes one character: "My macro/v2é" gives "My macro_v2_".
    stem.push_back(kept ? static_cast<char>(c) : '_');
    name.remove_prefix(step.length);
  }
  const auto first = stem.find_first_not_of(' ');
  // Leading and trailing spaces are trimmed; a name that is empty or all spaces gives just
  // ".json".
  stem = first == std::string::npos ? std::string{} : stem.substr(first, stem.find_last_not_of(' ') - first + 1);
  return stem + ".json";
}

fs::path macro_file_path(const fs::path& dir, std::string_view name) { return dir / macro_file_name(name); }

std::expected<std::vector<MacroSummary>, MacroFileError> list_macro_files(const fs::path& dir) {
  std::error_code ec;
  // A missing folder means no macros yet, not an error.
  if (!fs::exists(dir, ec)) return std::vector<MacroSummary>{};
  // The order is read first, so an unreadable order file fails the whole listing.
  auto order = read_order(dir);
  if (!order) return std::unexpected(order.error());

  std::vector<MacroSummary> macros;
  fs::directory_iterator entries(dir, ec);
  if (ec) return std::unexpected(file_system_error(ec));
  for (; entries != fs::directory_iterator(); entries.increment(ec)) {
    // Errors while advancing the iterator end the listing with that error.
    if (ec) return std::unexpected(file_system_error(ec));
    const auto file_name = utf8_lossy(entries->path().filename().native());
    if (!file_name.ends_with(".json") || file_name == macro_order_file_name) continue;
    // Unreadable or invalid macro files are skipped. The summary uses the name stored inside the
    // file, not the file name.
    if (auto macro = read_macro(entries->path()))
      macros.push_back({macro->name, macro->events.size()});
  }
  if (ec) return std::unexpected(file_system_error(ec));
  sort_by_order(macros, *order);
  return macros;
}

std::expected<Macro, MacroFileError> load_macro_file(const fs::path& dir, std::string_view name) {
  auto path = checked_path(dir, name);
  if (!path) return std::unexpected(path.error());
  auto text = read_text(*path);
  // Read problems are reported as read_failed with a prefixed message, keeping the OS error.
  if (!text)
    return std::unexpected(MacroFileError{MacroFileError::Kind::read_failed,
                                          "Failed to read macro: " + text.error().text,
                                          text.error().os_error});
  auto macro = macro_from_json_text(*text);
  if (!macro)
    return std::unexpected(MacroFileError{MacroFileError::Kind::parse_failed,
                                          "Failed to parse macro: " + macro.error().message});
  return std::move(*macro);
}

std::expected<void, MacroFileError> save_macro_file(const fs::path& dir, const Macro& macro) {
  auto path = checked_path(dir, macro.name);
  if (!path) return std::unexpected(path.error());
  // The folder is created before the collision check so a first save into a new folder works.
  if (auto created = create_folder(dir); !created) return created;
  if (auto free = check_not_taken(*path, macro.name); !free) return free;
  return write_text(*path, macro_to_pretty_json(macro));
}

std::expected<void, MacroFileError> delete_macro_file(const fs::path& dir, std::string_view name) {
  auto path = checked_path(dir, name);
  if (!path) return std::unexpected(path.error());
  std::error_code ec;
  // A missing file counts as already deleted.
  if (!fs::exists(*path, ec)) return {};
  // Only a set ec is treated as an error.
  if (!fs::remove(*path, ec) && ec) return std::unexpected(file_system_error(ec));
  return {};
}

std::expected<void, MacroFileError> rename_macro_file(const fs::path& dir, std::string_view old_name,
                                                      std::string_view new_name) {
  auto old_path = checked_path(dir, old_name);
  if (!old_path) return std::unexpected(old_path.error());
  auto new_path = checked_path(dir, new_name);
  if (!new_path) return std::unexpected(new_path.error());

  std::error_code ec;
  if (!fs::exists(*old_path, ec))
    return std::unexpected(MacroFileError{MacroFileError::Kind::not_found,
                                          "Macro '" + std::string(old_name) + "' not found"});
  auto macro = read_macro(*old_path);
  if (!macro) return std::unexpected(macro.error());
  macro->name = new_name;

  // Two names that map to one file, such as "x!" and "x?" (both "x_.json"), rename in place: the
  // file is rewritten with the new name and not removed.
  const bool in_place = same_file(*old_path, *new_path);
  if (!in_place)
    if (auto free = check_not_taken(*new_path, new_name); !free) return free;
  // The new file is written before the old one is removed. A failed write therefore leaves the old
  // macro intact, while a failed removal leaves both files.
  if (auto written = write_text(*new_path, macro_to_pretty_json(*macro)); !written) return written;
  if (!in_place && !fs::remove(*old_path, ec) && ec) return std::unexpected(file_system_error(ec));
  return {};
}

std::expected<void, MacroFileError> save_macros_order(const fs::path& dir,
                                                      const std::vector<std::string>& order) {
  if (auto created = create_folder(dir); !created) return created;
  // Names are written as a JSON array exactly as given.
  return write_text(dir / macro_order_file_name, platform::json::dump_pretty(platform::json::Value(order)));
}

// Macros live in a "macros" subfolder of the app data folder.
fs::path default_macros_dir(const fs::path& app_data_dir) { return app_data_dir / "macros"; }

}  // namespace ombrisk::core
