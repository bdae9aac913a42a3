// Reading named arguments of the shell's own plug-in commands, with the argument-error texts that
// every command of this program uses.
#pragma once
#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace platform::shell::detail {

inline std::string arg_error(std::string_view command, std::string_view key, std::string_view reason) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: " +
         std::string(reason);
}

inline std::expected<const nlohmann::ordered_json*, std::string> required_arg(const nlohmann::ordered_json& args,
                                                                       std::string_view command,
                                                                       std::string_view key) {
  auto it = args.find(key);
  if (it == args.end() || it->is_null())
    return std::unexpected(arg_error(command, key,
                                     "command " + std::string(command) + " missing required key " +
                                         std::string(key)));
  return &*it;
}

}  // namespace platform::shell::detail
