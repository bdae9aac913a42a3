// What every command body is built from: the call it gets, the answers it gives, and the table
// that names it.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "commands/services.hpp"
#include "platform/json/command_args.hpp"
#include "platform/json/value.hpp"
#include "platform/shell/app.hpp"
#include "platform/shell/ipc.hpp"

namespace morvantel::commands {

// One call, owned by the command's task.
struct Call {
  std::string name;
  platform::json::Value args;  // the arguments object as the page sent it
  platform::shell::InvokeContext context;
  std::shared_ptr<const Services> services;

  // Reads the arguments one key at a time; valid while the call lives.
  platform::json::CommandArgs arguments() const { return platform::json::CommandArgs(name, args); }
};

// A command body: a coroutine taking the call by value, so the call lives in its frame. Bodies
// hand named locals, never temporaries, to what they co_await: GCC 12 may destroy such
// temporaries twice.
using Body = platform::shell::CommandTask (*)(Call call);
using Table = std::map<std::string, Body, std::less<>>;

void add_device_commands(Table& table);
void add_desktop_commands(Table& table);
void add_macro_file_commands(Table& table);
void add_input_commands(Table& table);
void add_macro_playback_commands(Table& table);
void add_audio_commands(Table& table);
void add_session_commands(Table& table);
void add_mcp_commands(Table& table);

// Answers.
platform::shell::CommandResult answer(const platform::json::Value& value);
platform::shell::CommandResult answer_null();
platform::shell::CommandResult refuse(std::string text);
platform::shell::CommandResult refuse(const platform::json::ArgError& error);

// A path argument as a file-system path; a text with a NUL character names no file the system
// could open (it would be cut short there) and is refused.
std::expected<std::filesystem::path, std::string> path_argument(std::string_view text);

}  // namespace morvantel::commands
