#include "platform/rt/notify.hpp"

namespace platform::rt {

Notify::Notify() : state_(std::make_shared<State>()) {}

// Waiters are woken after the lock is released: one may destroy this Notify as soon as it runs.
void Notify::notify_one() {
  std::shared_ptr<detail::WaitNode<std::monostate>> woken;
  {
    std::lock_guard g(state_->mu);
    if (state_->waiters.empty()) {
      state_->permit = true;
      return;
    }
    woken = state_->waiters.pop();
  }
  detail::wake(*woken);
}

void Notify::notify_waiters() {
  std::vector<std::shared_ptr<detail::WaitNode<std::monostate>>> woken;
  {
    std::lock_guard g(state_->mu);
    woken = state_->waiters.pop_all();
  }
  detail::wake_all(woken);
}

Task<void> Notify::wait() {
  auto s = state_;
  auto take_permit = [&](std::monostate&) { return std::exchange(s->permit, false); };
  {
    std::lock_guard g(s->mu);
    std::monostate unused;
    if (take_permit(unused)) co_return;
  }
  co_await detail::park(s, s->waiters, take_permit);
  auto cs = co_await asio::this_coro::cancellation_state;
  if (detail::cancelled(cs)) {
    notify_one();  // pass on the wake-up this waiter was handed
    detail::throw_aborted();
  }
}

}  // namespace platform::rt
