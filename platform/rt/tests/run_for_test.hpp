// Runs a coroutine on a runtime and waits for it from the test thread, with a watchdog: a test that
// would hang aborts the binary instead.
#pragma once
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>

#include "platform/rt/asio.hpp"

namespace platform::rt::testing {

template <class T>
T run_for_test(const asio::any_io_executor& ex, Task<T> task, std::chrono::seconds limit = std::chrono::seconds(30)) {
  auto done = asio::co_spawn(ex, std::move(task), asio::use_future);
  if (done.wait_for(limit) != std::future_status::ready) {
    std::fprintf(stderr, "watchdog: test coroutine still running after %llds\n",
                 static_cast<long long>(limit.count()));
    std::abort();
  }
  return done.get();
}

}  // namespace platform::rt::testing
