// The page's application commands, by exact name. Each call becomes a task of its own on the
// shell runtime, which reads the arguments in the command's order, runs the body and answers once.
//
//   builder.invoke_handler(morvantel::invoke_handler());
#pragma once

#include <string>
#include <vector>

#include "commands/services.hpp"
#include "platform/shell/app.hpp"

namespace morvantel {

// Declines every name it does not hold (byte for byte), and the shell answers
// "Command <name> not found".
platform::shell::CommandHandler invoke_handler(commands::Services services = {});

namespace commands {
// The names the handler takes, sorted.
std::vector<std::string> command_names();
}  // namespace commands

}  // namespace morvantel
