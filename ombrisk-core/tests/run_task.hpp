// Runs one coroutine to its end on a private io_context and answers its result.
#pragma once
#include <exception>
#include <optional>
#include <utility>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>

#include "platform/rt/asio.hpp"

namespace ombrisk::core::testing {

// Runs the awaitable to its end on its own io_context. An exception from the task is caught by the
// completion handler and rethrown here after run returns, so result is read only when the task
// finished normally.
template <class T>
T run_task(boost::asio::awaitable<T> task) {
  boost::asio::io_context ctx;
  std::optional<T> result;
  std::exception_ptr failure;
  boost::asio::co_spawn(
      ctx,
      [&]() -> boost::asio::awaitable<void> { result.emplace(co_await std::move(task)); },
      [&](std::exception_ptr e) { failure = e; });
  ctx.run();
  if (failure) std::rethrow_exception(failure);
  return std::move(*result);
}

// The void overload does the same without a result. The task is spawned directly because there is
// no value to store.
inline void run_task(boost::asio::awaitable<void> task) {
  boost::asio::io_context ctx;
  std::exception_ptr failure;
  boost::asio::co_spawn(ctx, std::move(task), [&](std::exception_ptr e) { failure = e; });
  ctx.run();
  if (failure) std::rethrow_exception(failure);
}

}  // namespace ombrisk::core::testing
