// Process control: "plugin:process|exit" {code} asks the loop to exit with that code;
// "plugin:process|restart" asks it to exit and, once the loop has ended, starts the program again
// in place of this process (neither call answers when it succeeds).
#pragma once

#include <functional>

#include "platform/shell/ipc.hpp"

namespace platform::shell::plugins {

// Replaces the process with a fresh start of the running executable; returns only on failure.
using Relauncher = std::function<void()>;
void relaunch_self();

Plugin process(Relauncher relaunch = relaunch_self);

}  // namespace platform::shell::plugins
