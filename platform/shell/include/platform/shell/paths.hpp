// Folders of the running application (XDG on Linux).
#pragma once
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace platform::shell {

// The folder of the running executable (its resources lie next to it).
std::expected<std::filesystem::path, std::string> resource_dir();
// $XDG_DATA_HOME, else ~/.local/share, joined with `identifier`.
std::expected<std::filesystem::path, std::string> app_data_dir(std::string_view identifier);
// $XDG_CONFIG_HOME, else ~/.config, joined with `identifier`.
std::expected<std::filesystem::path, std::string> app_config_dir(std::string_view identifier);

}  // namespace platform::shell
