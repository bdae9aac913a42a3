// A count of permits with a FIFO queue of waiters and direct hand-off: a released permit goes to the
// oldest waiter, never to a newcomer. The core of AsyncMutex and Semaphore.
#pragma once
#include <cstddef>
#include <memory>
#include <variant>

#include "platform/rt/detail/wait_queue.hpp"

namespace platform::rt::detail {

class Permits : public Guarded, public std::enable_shared_from_this<Permits> {
 public:
  explicit Permits(std::size_t available) : available_(available) {}

  bool try_take();
  // Waits for one permit; on return the caller owns it. Throws operation_aborted when cancelled
  // (a permit handed over at the same moment is passed on, not lost).
  Task<void> take();
  void give(std::size_t n = 1);
  std::size_t available();

 private:
  std::size_t available_;
  WaitQueue<std::monostate> waiters_;
};

}  // namespace platform::rt::detail
