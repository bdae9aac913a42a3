// A cancellation token: a cheap copyable handle to one shared "cancelled" flag that can be waited on.
// Copies share the flag; child() gives a token that is cancelled with its parent but can also be
// cancelled alone.
//
//   CancellationToken stop;
//   co_await race(serve(), stop.cancelled());   // elsewhere: stop.cancel();
#pragma once
#include <memory>

#include "platform/rt/asio.hpp"
#include "platform/rt/detail/latch.hpp"

namespace platform::rt {

class CancellationToken {
 public:
  CancellationToken();

  void cancel() const;  // any thread; idempotent; cancels every child
  bool is_cancelled() const;
  // Returns once cancelled (at once if already). Throws system_error(operation_aborted) if the
  // waiting coroutine is itself cancelled first.
  Task<void> cancelled() const;
  CancellationToken child() const;

  friend bool operator==(const CancellationToken& a, const CancellationToken& b) { return a.latch_ == b.latch_; }

 private:
  explicit CancellationToken(std::shared_ptr<detail::Latch> latch) : latch_(std::move(latch)) {}
  std::shared_ptr<detail::Latch> latch_;
};

}  // namespace platform::rt
