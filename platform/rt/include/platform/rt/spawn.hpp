// Starts a detached task. A task that ends by an exception is reported as one stderr line
// "[<name>] task failed: <what>".
#pragma once
#include <string>

#include "platform/rt/asio.hpp"

namespace platform::rt {

void spawn(const asio::any_io_executor& ex, Task<void> task, std::string name);

}  // namespace platform::rt
