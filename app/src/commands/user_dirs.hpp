// The user's Documents folder, as the XDG user-dirs configuration names it.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "ombrisk/core/adb.hpp"

namespace morvantel::commands {

// XDG_DOCUMENTS_DIR of $XDG_CONFIG_HOME/user-dirs.dirs (else ~/.config/user-dirs.dirs); without
// such an entry ~/Documents. Fails with "unknown path" when there is no home folder. Reads a file.
std::expected<std::filesystem::path, std::string> user_documents_dir(
    const ombrisk::core::EnvLookup& env = ombrisk::core::process_environment);

// The folder that `key` (e.g. "XDG_DOCUMENTS_DIR") names in the text of a user-dirs.dirs file:
// `KEY="$HOME/rel"` or `KEY="/abs"`, a backslash taking the next character as it is, the last
// valid line winning. Lines of any other form are passed over.
std::optional<std::filesystem::path> user_dir_entry(std::string_view config, std::string_view key,
                                                    const std::filesystem::path& home);

}  // namespace morvantel::commands
