// A latched broadcast: notify() wakes every coroutine waiting now and every one that waits later.
// Share it as a StopHandle; two handles name the same signal when the pointers are equal.
//
//   StopHandle stop = make_stop();
//   co_await race(stream(), stop->wait());   // elsewhere: stop->notify();
#pragma once
#include <memory>

#include "platform/rt/asio.hpp"
#include "platform/rt/detail/latch.hpp"

namespace platform::rt {

class StopSignal {
 public:
  StopSignal();
  StopSignal(const StopSignal&) = delete;
  StopSignal& operator=(const StopSignal&) = delete;

  void notify();  // any thread; idempotent
  bool is_notified() const;
  // Returns at once once notified. Throws system_error(operation_aborted) if cancelled first.
  Task<void> wait() const;

 private:
  std::shared_ptr<detail::Latch> latch_;
};

using StopHandle = std::shared_ptr<StopSignal>;

inline StopHandle make_stop() { return std::make_shared<StopSignal>(); }

}  // namespace platform::rt
