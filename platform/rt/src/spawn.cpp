/*
 * Runs a task detached via co_spawn; the completion handler prints a stderr line naming the task
 * only when it ended by an exception.
 */
#include "platform/rt/spawn.hpp"

#include <boost/asio/co_spawn.hpp>
#include <exception>
#include <iostream>

namespace platform::rt {

namespace {

// Rethrows to reach what(); anything else reads as unknown exception.
std::string describe(std::exception_ptr e) {
  try {
    std::rethrow_exception(e);
  } catch (const std::exception& x) {
    return x.what();
  } catch (...) {
    return "unknown exception";
  }
}

}  // namespace

void spawn(const asio::any_io_executor& ex, Task<void> task, std::string name) {
  asio::co_spawn(ex, std::move(task), [name = std::move(name)](std::exception_ptr e) {
    if (!e) return;
    std::cerr << ("[" + name + "] task failed: " + describe(e) + "\n") << std::flush;
  });
}

}  // namespace platform::rt
