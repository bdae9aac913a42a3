// A folder of macro files: one pretty JSON file per macro, plus "_order.json" with the
// names that come first in the listing. Every call reads or writes the folder directly and
// blocks on the file system, so callers on the runtime run these on the blocking pool.
#pragma once
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "ombrisk/core/macro.hpp"
#include "platform/json/value.hpp"

namespace ombrisk::core {

inline constexpr std::string_view macro_order_file_name = "_order.json";

struct MacroSummary {
  std::string name;  // as stored inside the file
  std::uint64_t event_count = 0;
  bool operator==(const MacroSummary&) const = default;
};
platform::json::Value to_json(const MacroSummary& summary);

struct MacroFileError {
  enum class Kind {
    file_system,    // the operation's own error text
    read_failed,    // loading: "Failed to read macro: " + error
    parse_failed,   // the reader's error; loading puts "Failed to parse macro: " before it
    not_found,      // "Macro '<old name>' not found"
    reserved_name,  // the name's file would be the order file
    name_taken,     // another macro's name gives the same file
  };
  Kind kind;
  std::string text;
  std::error_code os_error = {};  // for file-system failures
};

// ASCII letters and digits, '-', '_' and ' ' stay; every other scalar value becomes '_';
// spaces at both ends go; ".json" follows. The result never holds a path separator or "..",
// so every name stays inside the folder.
std::string macro_file_name(std::string_view name);
std::filesystem::path macro_file_path(const std::filesystem::path& dir, std::string_view name);

// A missing folder lists as empty. Unreadable or unparsable files are left out silently.
std::expected<std::vector<MacroSummary>, MacroFileError> list_macro_files(
    const std::filesystem::path& dir);
std::expected<Macro, MacroFileError> load_macro_file(const std::filesystem::path& dir,
                                                     std::string_view name);
std::expected<void, MacroFileError> save_macro_file(const std::filesystem::path& dir,
                                                    const Macro& macro);
// A name without a file is no error.
std::expected<void, MacroFileError> delete_macro_file(const std::filesystem::path& dir,
                                                      std::string_view name);
std::expected<void, MacroFileError> rename_macro_file(const std::filesystem::path& dir,
                                                      std::string_view old_name,
                                                      std::string_view new_name);
std::expected<void, MacroFileError> save_macros_order(const std::filesystem::path& dir,
                                                      const std::vector<std::string>& order);

// The per-user application-data folder joined with "macros"; not created here.
std::filesystem::path default_macros_dir(const std::filesystem::path& app_data_dir);

}  // namespace ombrisk::core
