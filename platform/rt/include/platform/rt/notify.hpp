// A wake-up call between tasks that remembers one permit: notify_one() with nobody waiting is kept
// and the next wait() returns at once; notify_waiters() wakes those waiting now and keeps nothing.
#pragma once
#include <memory>
#include <variant>

#include "platform/rt/asio.hpp"
#include "platform/rt/detail/wait_queue.hpp"

namespace platform::rt {

class Notify {
 public:
  Notify();
  Notify(const Notify&) = delete;
  Notify& operator=(const Notify&) = delete;

  void notify_one();      // wakes the oldest waiter, or stores the permit (at most one)
  void notify_waiters();  // wakes every present waiter
  // Throws system_error(operation_aborted) if cancelled first; a permit handed over at that moment is
  // passed on.
  Task<void> wait();

 private:
  struct State : detail::Guarded {
    bool permit = false;
    detail::WaitQueue<std::monostate> waiters;
  };
  std::shared_ptr<State> state_;
};

}  // namespace platform::rt
