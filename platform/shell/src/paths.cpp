/*
 * Resolves the folders the shell uses. Resources come from an override variable or from the folder
 * of the running executable, found through /proc/self/exe. The data and config folders follow the
 * XDG variables, with a fallback under HOME, and both end in the app identifier. Failures come
 * back as error text.
 */
#include "platform/shell/paths.hpp"

#include <cstdlib>
#include <system_error>

namespace platform::shell {

namespace {

// An XDG variable counts only when it holds an absolute path; an empty or relative value falls
// back to HOME/fallback/identifier. For example, with XDG_DATA_HOME unset, HOME=/home/u and
// identifier "app", the result is /home/u/.local/share/app.
std::expected<std::filesystem::path, std::string> xdg_dir(const char* variable, const char* fallback,
                                                         std::string_view identifier) {
  if (const char* value = std::getenv(variable); value && *value == '/')
    return std::filesystem::path(value) / identifier;
  const char* home = std::getenv("HOME");
  if (!home || *home != '/') return std::unexpected(std::string("no home folder: HOME is not set"));
  return std::filesystem::path(home) / fallback / identifier;
}

}  // namespace

std::expected<std::filesystem::path, std::string> resource_dir() {
  // Tests and development runs point it at a folder of their own.
  if (const char* forced = std::getenv("MORVANTEL_RESOURCE_DIR"); forced && *forced)
    return std::filesystem::path(forced);
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return std::unexpected("cannot find the running executable: " + ec.message());
  return exe.parent_path();
}

std::expected<std::filesystem::path, std::string> app_data_dir(std::string_view identifier) {
  return xdg_dir("XDG_DATA_HOME", ".local/share", identifier);
}

std::expected<std::filesystem::path, std::string> app_config_dir(std::string_view identifier) {
  return xdg_dir("XDG_CONFIG_HOME", ".config", identifier);
}

}  // namespace platform::shell
