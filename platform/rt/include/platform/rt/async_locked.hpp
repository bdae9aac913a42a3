// A value that only the holder of its AsyncMutex may touch, for state shared between tasks:
//
//   Shared<std::optional<Session>> slot = make_shared_locked<std::optional<Session>>();
//   auto s = co_await slot->lock();  s->reset();      // waits, may be held across co_await
//   if (auto s = slot->try_lock()) use(**s);          // never waits; any thread
#pragma once
#include <memory>
#include <optional>
#include <utility>

#include "platform/rt/async_mutex.hpp"

namespace platform::rt {

template <class T>
class AsyncLocked {
 public:
  class [[nodiscard]] Guard {
   public:
    Guard() = default;  // holds nothing
    T& operator*() const { return *value_; }
    T* operator->() const { return value_; }
    void unlock() { lock_.unlock(); }

   private:
    friend class AsyncLocked;
    Guard(AsyncMutex::Guard lock, T* value) : lock_(std::move(lock)), value_(value) {}
    AsyncMutex::Guard lock_;
    T* value_ = nullptr;
  };

  AsyncLocked() = default;
  explicit AsyncLocked(T value) : value_(std::move(value)) {}
  AsyncLocked(const AsyncLocked&) = delete;
  AsyncLocked& operator=(const AsyncLocked&) = delete;

  Task<Guard> lock() { co_return Guard(co_await mutex_.lock(), &value_); }
  std::optional<Guard> try_lock() {
    if (auto g = mutex_.try_lock()) return Guard(std::move(*g), &value_);
    return std::nullopt;
  }

 private:
  AsyncMutex mutex_;
  T value_{};
};

// A reference-counted handle to a lock that owns its value; copies share the same lock.
template <class T>
using Shared = std::shared_ptr<AsyncLocked<T>>;

template <class T, class... Args>
Shared<T> make_shared_locked(Args&&... args) {
  return std::make_shared<AsyncLocked<T>>(T(std::forward<Args>(args)...));
}

}  // namespace platform::rt
