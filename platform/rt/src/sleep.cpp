/*
 * sleep_for waits on a timer bound to the awaiting coroutine's executor; a cancelled wait throws
 * through use_awaitable.
 */
#include <boost/asio/steady_timer.hpp>

#include "platform/rt/timeout.hpp"

namespace platform::rt {

Task<void> sleep_for(std::chrono::steady_clock::duration d) {
  asio::steady_timer timer(co_await asio::this_coro::executor, d);
  co_await timer.async_wait(asio::use_awaitable);
}

}  // namespace platform::rt
