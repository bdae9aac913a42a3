// A repeating timer: the first tick comes at once, then one every period. A tick taken late (the
// caller was busy) moves the following ticks to one period after it; missed ticks are not made up
// in a burst. One coroutine at a time may wait on it.
//
//   Interval keepalive(ex, 5s);
//   for (;;) { co_await keepalive.tick(); send_report(); }
#pragma once
#include <boost/asio/steady_timer.hpp>
#include <chrono>

#include "platform/rt/asio.hpp"

namespace platform::rt {

class Interval {
 public:
  Interval(const asio::any_io_executor& ex, std::chrono::steady_clock::duration period);

  // Waits for the next tick. Throws system_error(operation_aborted) if cancelled first; the tick
  // then stays due for the next call.
  Task<void> tick();

 private:
  asio::steady_timer timer_;
  std::chrono::steady_clock::duration period_;
  std::chrono::steady_clock::time_point next_;
};

}  // namespace platform::rt
