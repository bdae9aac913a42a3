// A mutual-exclusion lock for coroutines: acquiring it waits without blocking a thread, it may be held
// across co_await, waiters get it in arrival order, and try_lock works from any thread (also one that
// runs no io_context).
//
//   auto guard = co_await mutex.lock();   // unlocked when `guard` goes
//   if (auto g = mutex.try_lock()) { ... }
//
// Destroy a mutex only when no coroutine waits on it, and before the io_contexts of past waiters.
#pragma once
#include <memory>
#include <optional>

#include "platform/rt/asio.hpp"
#include "platform/rt/detail/permits.hpp"

namespace platform::rt {

class AsyncMutex {
 public:
  class [[nodiscard]] Guard {
   public:
    Guard() = default;  // owns nothing
    Guard(Guard&& other) noexcept : permits_(std::exchange(other.permits_, nullptr)) {}
    Guard& operator=(Guard&& other) noexcept;
    ~Guard() { unlock(); }
    // Unlocks now; the next waiter (if any) is resumed on its own executor.
    void unlock();
    bool owns_lock() const { return permits_ != nullptr; }

   private:
    friend class AsyncMutex;
    explicit Guard(detail::Permits* p) : permits_(p) {}
    detail::Permits* permits_ = nullptr;
  };

  AsyncMutex();
  AsyncMutex(const AsyncMutex&) = delete;
  AsyncMutex& operator=(const AsyncMutex&) = delete;

  // Waits for the lock. Throws system_error(operation_aborted) if the coroutine is cancelled first.
  Task<Guard> lock();
  std::optional<Guard> try_lock();
  bool is_locked() const;

 private:
  std::shared_ptr<detail::Permits> permits_;
};

}  // namespace platform::rt
