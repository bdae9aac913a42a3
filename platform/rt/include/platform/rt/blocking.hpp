// Blocking calls (serial open, library unload, dialogs, file system walks) run on a process-wide
// thread pool, never on a runtime worker.
//
//   auto fd = co_await run_blocking([&] { return ::open(path, O_RDWR); });
#pragma once
#include <boost/asio/async_result.hpp>
#include <boost/asio/thread_pool.hpp>
#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

#include "platform/rt/asio.hpp"
#include "platform/rt/detail/wait_queue.hpp"

namespace platform::rt {

// Created on first use; its threads are joined at process exit.
asio::thread_pool& blocking_pool();

// Runs `fn` on the blocking pool and resumes the caller on its own executor with fn's result (or its
// exception). Cancelling the caller does not stop `fn`; it is waited for.
template <class F>
Task<std::decay_t<std::invoke_result_t<F&>>> run_blocking(F fn) {
  using R = std::decay_t<std::invoke_result_t<F&>>;
  std::optional<Value<R>> result;
  std::exception_ptr error;
  // Not co_spawn: its frame would release the caller's io_context from a pool thread after the
  // caller had resumed, perhaps after that io_context was gone.
  co_await asio::async_initiate<const asio::use_awaitable_t<>&, void()>(
      [&](auto handler) {
        asio::any_io_executor work =
            asio::prefer(asio::get_associated_executor(handler), asio::execution::outstanding_work.tracked);
        asio::post(blocking_pool(), [&, h = std::move(handler), work = std::move(work)]() mutable {
          try {
            if constexpr (std::is_void_v<R>) {
              fn();
              result.emplace();
            } else {
              result.emplace(fn());
            }
          } catch (...) {
            error = std::current_exception();
          }
          detail::post_with_work(std::move(work), std::move(h));
        });
      },
      asio::use_awaitable);
  if (error) std::rethrow_exception(error);
  if constexpr (!std::is_void_v<R>) co_return std::move(*result);
}

}  // namespace platform::rt
