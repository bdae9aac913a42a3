/*
 * Implements a one-way flag whose raise wakes its parked waiters and propagates to child latches
 * still alive.
 */
#include "platform/rt/detail/latch.hpp"

#include <algorithm>
#include <bit>

namespace platform::rt::detail {

void Latch::raise() {
  std::vector<std::shared_ptr<WaitNode<std::monostate>>> woken;
  std::vector<std::weak_ptr<Latch>> children;
  {
    std::lock_guard g(mu);
    // Under the lock, only the first raise proceeds; later ones return at once.
    if (raised_.exchange(true, std::memory_order_acq_rel)) return;
    woken = waiters_.pop_all();
    children.swap(children_);
  }
  // Waking and child raises run outside the lock, so no child's mutex is taken under the parent's.
  wake_all(woken);
  for (auto& c : children) {
    if (auto child = c.lock()) child->raise();
  }
}

Task<void> Latch::wait() {
  if (raised()) co_return;
  co_await park(shared_from_this(), waiters_, [this](std::monostate&) { return raised(); });
}

std::shared_ptr<Latch> Latch::child() {
  auto c = std::make_shared<Latch>();
  {
    std::lock_guard g(mu);
    if (!raised()) {
      // Children that are gone are swept when the list doubles, so per-request children stay cheap.
      if (std::has_single_bit(children_.size() + 1))
        std::erase_if(children_, [](const std::weak_ptr<Latch>& w) { return w.expired(); });
      children_.push_back(c);
      return c;
    }
  }
  // A child made after the raise is raised at once instead of being listed.
  c->raise();
  return c;
}

}  // namespace platform::rt::detail
