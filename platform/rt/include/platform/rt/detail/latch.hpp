// A flag that is raised once and wakes every present and future waiter; the core of StopSignal and
// CancellationToken. Raising it also raises its children.
#pragma once
#include <atomic>
#include <memory>
#include <variant>
#include <vector>

#include "platform/rt/detail/wait_queue.hpp"

namespace platform::rt::detail {

class Latch : public Guarded, public std::enable_shared_from_this<Latch> {
 public:
  void raise();
  bool raised() const { return raised_.load(std::memory_order_acquire); }
  Task<void> wait();
  // A latch raised with this one (at once when this one is already raised), not the other way round.
  std::shared_ptr<Latch> child();

 private:
  std::atomic<bool> raised_{false};
  WaitQueue<std::monostate> waiters_;
  std::vector<std::weak_ptr<Latch>> children_;
};

}  // namespace platform::rt::detail
