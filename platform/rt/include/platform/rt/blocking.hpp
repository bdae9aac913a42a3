// Blocking calls (serial open, library unload, dialogs, file system walks) run on a process-wide
// thread pool, never on a runtime worker.
//
//   auto fd = co_await run_blocking([&] { return ::open(path, O_RDWR); });
#pragma once
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/thread_pool.hpp>
#include <type_traits>
#include <utility>

#include "platform/rt/asio.hpp"

namespace platform::rt {

// Created on first use; its threads are joined at process exit.
asio::thread_pool& blocking_pool();

// Runs `fn` on the blocking pool and resumes the caller on its own executor with fn's result (or its
// exception). Cancelling the caller does not stop `fn`; it is waited for.
template <class F>
Task<std::decay_t<std::invoke_result_t<F&>>> run_blocking(F fn) {
  using R = std::decay_t<std::invoke_result_t<F&>>;
  // A named job, not a temporary, in the co_await: GCC 12 destroys such temporaries twice.
  auto job = [fn = std::move(fn)]() mutable -> Task<R> { co_return fn(); };
  co_return co_await asio::co_spawn(blocking_pool().get_executor(), std::move(job), asio::use_awaitable);
}

}  // namespace platform::rt
