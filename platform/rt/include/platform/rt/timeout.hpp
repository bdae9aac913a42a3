// Time limits and sleeps for coroutines.
//
//   auto n = co_await with_timeout(2s, socket.async_read_some(buf, asio::use_awaitable));
//   if (!n) { /* TimedOut: the read was cancelled and has completed */ }
#pragma once
#include <chrono>
#include <expected>
#include <type_traits>
#include <utility>

#include "platform/rt/asio.hpp"
#include "platform/rt/errors.hpp"
#include "platform/rt/race.hpp"

namespace platform::rt {

// Waits on a steady timer of the caller's executor. Throws operation_aborted if cancelled.
Task<void> sleep_for(std::chrono::steady_clock::duration d);

// Runs `op` for at most `limit`. When the limit passes first, `op` is cancelled and has completed
// before TimedOut is returned. An exception from `op` propagates.
template <class T>
Task<std::expected<T, TimedOut>> with_timeout(std::chrono::steady_clock::duration limit, Task<T> op) {
  auto r = co_await race(std::move(op), sleep_for(limit));
  if (r.index() == 1) co_return std::unexpected(TimedOut{});
  if constexpr (std::is_void_v<T>) {
    co_return std::expected<void, TimedOut>{};
  } else {
    co_return std::move(std::get<0>(r));
  }
}

}  // namespace platform::rt
