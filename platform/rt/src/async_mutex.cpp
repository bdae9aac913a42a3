/*
 * Builds a FIFO coroutine mutex on a one-permit Permits: lock() and try_lock() take the permit and
 * return a Guard holding a raw pointer to it, so a guard must not outlive its mutex.
 */
#include "platform/rt/async_mutex.hpp"

namespace platform::rt {

AsyncMutex::Guard& AsyncMutex::Guard::operator=(Guard&& other) noexcept {
  if (this != &other) {
    unlock();
    permits_ = std::exchange(other.permits_, nullptr);
  }
  return *this;
}

void AsyncMutex::Guard::unlock() {
  // The exchange clears the pointer before giving, so a second unlock or a moved-from guard gives
  // nothing back.
  if (auto* p = std::exchange(permits_, nullptr)) p->give();
}

AsyncMutex::AsyncMutex() : permits_(std::make_shared<detail::Permits>(1)) {}

Task<AsyncMutex::Guard> AsyncMutex::lock() {
  co_await permits_->take();
  co_return Guard(permits_.get());
}

std::optional<AsyncMutex::Guard> AsyncMutex::try_lock() {
  if (!permits_->try_take()) return std::nullopt;
  return Guard(permits_.get());
}

bool AsyncMutex::is_locked() const { return permits_->available() == 0; }

}  // namespace platform::rt
