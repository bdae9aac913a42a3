/*
 * Semaphore and every Permit share one Permits by shared_ptr, so a permit can outlive its
 * semaphore; acquire and try_acquire take one unit and wrap it in a Permit.
 */
#include "platform/rt/semaphore.hpp"

namespace platform::rt {

Semaphore::Permit& Semaphore::Permit::operator=(Permit&& other) noexcept {
  if (this != &other) {
    release();
    permits_ = std::move(other.permits_);
  }
  return *this;
}

void Semaphore::Permit::release() {
  // Moving the pointer out empties the permit first, so a second release gives nothing.
  if (auto p = std::move(permits_)) p->give();
}

Semaphore::Semaphore(std::size_t permits) : permits_(std::make_shared<detail::Permits>(permits)) {}

Task<Semaphore::Permit> Semaphore::acquire() {
  co_await permits_->take();
  co_return Permit(permits_);
}

std::optional<Semaphore::Permit> Semaphore::try_acquire() {
  if (!permits_->try_take()) return std::nullopt;
  return Permit(permits_);
}

void Semaphore::release(std::size_t n) { permits_->give(n); }

std::size_t Semaphore::available() const { return permits_->available(); }

}  // namespace platform::rt
