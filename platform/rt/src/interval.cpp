/*
 * Paces a loop: tick() waits until the stored deadline, then sets the next one a full period after
 * it returns.
 */
#include "platform/rt/interval.hpp"

#include "platform/rt/detail/wait_queue.hpp"

namespace platform::rt {

// The first deadline is construction time, so the first tick returns at once.
Interval::Interval(const asio::any_io_executor& ex, std::chrono::steady_clock::duration period)
    : timer_(ex), period_(period), next_(std::chrono::steady_clock::now()) {}

Task<void> Interval::tick() {
  if (std::chrono::steady_clock::now() < next_) {
    timer_.expires_at(next_);
    co_await timer_.async_wait(asio::use_awaitable);
  }
  // Checked even when no wait happened, so a cancelled caller never gets a tick.
  auto cs = co_await asio::this_coro::cancellation_state;
  if (detail::cancelled(cs)) detail::throw_aborted();
  next_ = std::chrono::steady_clock::now() + period_;
}

}  // namespace platform::rt
