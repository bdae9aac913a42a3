#include "commands/dispatcher.hpp"

#include "commands/command.hpp"

namespace morvantel {

namespace commands {

namespace {

const Table& command_table() {
  static const Table table = [] {
    Table t;
    add_device_commands(t);
    add_desktop_commands(t);
    add_macro_file_commands(t);
    return t;
  }();
  return table;
}

}  // namespace

std::vector<std::string> command_names() {
  std::vector<std::string> names;
  for (const auto& [name, body] : command_table()) names.push_back(name);
  return names;
}

platform::shell::CommandResult answer(const platform::json::Value& value) { return nlohmann::json(value); }

platform::shell::CommandResult answer_null() { return nlohmann::json(nullptr); }

platform::shell::CommandResult refuse(std::string text) { return std::unexpected(std::move(text)); }

platform::shell::CommandResult refuse(const platform::json::ArgError& error) {
  return std::unexpected(error.message());
}

std::expected<std::filesystem::path, std::string> path_argument(std::string_view text) {
  if (text.find('\0') != std::string_view::npos)
    return std::unexpected(std::string("the path holds a NUL character"));
  return std::filesystem::path(text);
}

}  // namespace commands

platform::shell::CommandHandler invoke_handler(commands::Services services) {
  auto shared = std::make_shared<const commands::Services>(std::move(services));
  return [shared](std::string name, nlohmann::json args,
                  platform::shell::InvokeContext context) -> std::optional<platform::shell::CommandTask> {
    const auto& table = commands::command_table();
    const auto entry = table.find(name);
    if (entry == table.end()) return std::nullopt;
    return entry->second(
        commands::Call{std::move(name), platform::json::Value(args), std::move(context), shared});
  };
}

}  // namespace morvantel
