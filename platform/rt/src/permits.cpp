#include "platform/rt/detail/permits.hpp"

namespace platform::rt::detail {

bool Permits::try_take() {
  std::lock_guard g(mu);
  // Newcomers never jump the queue: a permit that is free while others wait is already theirs.
  if (available_ == 0 || !waiters_.empty()) return false;
  --available_;
  return true;
}

Task<void> Permits::take() {
  if (try_take()) co_return;
  co_await park(shared_from_this(), waiters_, [this](std::monostate&) {
    if (available_ == 0 || !waiters_.empty()) return false;
    --available_;
    return true;
  });
  auto cs = co_await asio::this_coro::cancellation_state;
  if (cancelled(cs)) {
    give();
    throw_aborted();
  }
}

void Permits::give(std::size_t n) {
  // Woken only after the lock is released: a waiter may destroy the owner of this object as soon as
  // it runs.
  std::vector<std::shared_ptr<WaitNode<std::monostate>>> woken;
  {
    std::lock_guard g(mu);
    available_ += n;
    while (available_ > 0 && !waiters_.empty()) {
      --available_;
      woken.push_back(waiters_.pop());
    }
  }
  wake_all(woken);
}

std::size_t Permits::available() {
  std::lock_guard g(mu);
  return available_;
}

}  // namespace platform::rt::detail
