// A watch channel: one current value; receivers read it and can wait for the next change.
//
//   auto [tx, rx] = watch<std::optional<Result>>(std::nullopt);
//   tx.send(result);                         // every receiver sees the new value
//   auto changed = co_await rx.changed();     // ChannelClosed once the sender is gone
//   if (changed) use(rx.get());
//
// Receivers are copyable; each copy remembers which value it has seen.
#pragma once
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <utility>
#include <variant>

#include "platform/rt/asio.hpp"
#include "platform/rt/detail/wait_queue.hpp"
#include "platform/rt/errors.hpp"

namespace platform::rt {

template <class T>
class WatchSender;
template <class T>
class WatchReceiver;
template <class T>
std::pair<WatchSender<T>, WatchReceiver<T>> watch(T initial);

namespace detail {
template <class T>
struct WatchState : Guarded {
  explicit WatchState(T v) : value(std::move(v)) {}
  T value;
  std::uint64_t version = 0;
  bool sender_alive = true;
  std::size_t receivers = 1;
  WaitQueue<std::monostate> waiters;

  void wake_waiters() {
    auto all = waiters.pop_all();
    wake_all(all);
  }
};
}  // namespace detail

template <class T>
class WatchSender {
 public:
  WatchSender(WatchSender&& other) noexcept : state_(std::move(other.state_)) {}
  WatchSender& operator=(WatchSender&& other) noexcept {
    if (this != &other) {
      drop();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  ~WatchSender() { drop(); }

  // Replaces the value and wakes every waiting receiver. False when no receiver is left (the value
  // is stored all the same).
  bool send(T value) {
    bool anyone;
    {
      std::lock_guard g(state_->mu);
      std::swap(state_->value, value);  // the old value goes with `value`, outside the lock
      ++state_->version;
      state_->wake_waiters();
      anyone = state_->receivers > 0;
    }
    return anyone;
  }
  T get() const {
    std::lock_guard g(state_->mu);
    return state_->value;
  }
  WatchReceiver<T> subscribe() const;

 private:
  friend std::pair<WatchSender<T>, WatchReceiver<T>> watch<T>(T initial);
  explicit WatchSender(std::shared_ptr<detail::WatchState<T>> s) : state_(std::move(s)) {}
  void drop() {
    if (!state_) return;
    std::lock_guard g(state_->mu);
    state_->sender_alive = false;
    state_->wake_waiters();
  }
  std::shared_ptr<detail::WatchState<T>> state_;
};

template <class T>
class WatchReceiver {
 public:
  WatchReceiver(const WatchReceiver& other) : state_(other.state_), seen_(other.seen_) { retain(); }
  WatchReceiver(WatchReceiver&& other) noexcept : state_(std::move(other.state_)), seen_(other.seen_) {}
  WatchReceiver& operator=(WatchReceiver other) noexcept {
    std::swap(state_, other.state_);
    std::swap(seen_, other.seen_);
    return *this;
  }
  ~WatchReceiver() {
    if (!state_) return;
    std::lock_guard g(state_->mu);
    --state_->receivers;
  }

  T get() const {
    std::lock_guard g(state_->mu);
    return state_->value;
  }
  // Like get(), and counts the value as seen.
  T get_and_mark_seen() {
    std::lock_guard g(state_->mu);
    seen_ = state_->version;
    return state_->value;
  }
  bool has_changed() const {
    std::lock_guard g(state_->mu);
    return state_->version != seen_;
  }
  // Waits until the value is newer than the last one this receiver saw, and marks it seen; at once
  // when it already is. ChannelClosed when the sender is gone and nothing new is left to see. Throws
  // system_error(operation_aborted) if cancelled first (the change stays unseen).
  Task<std::expected<void, ChannelClosed>> changed() {
    auto s = state_;
    auto settled = [&](std::monostate&) { return s->version != seen_ || !s->sender_alive; };
    bool ready;
    {
      std::lock_guard g(s->mu);
      std::monostate unused;
      ready = settled(unused);
    }
    if (!ready) {
      co_await detail::park(s, s->waiters, settled);
      auto cs = co_await asio::this_coro::cancellation_state;
      if (detail::cancelled(cs)) detail::throw_aborted();
    }
    std::lock_guard g(s->mu);
    if (s->version == seen_) co_return std::unexpected(ChannelClosed{});
    seen_ = s->version;
    co_return std::expected<void, ChannelClosed>{};
  }

 private:
  friend class WatchSender<T>;
  friend std::pair<WatchSender<T>, WatchReceiver<T>> watch<T>(T initial);
  WatchReceiver(std::shared_ptr<detail::WatchState<T>> s, std::uint64_t seen) : state_(std::move(s)), seen_(seen) {}
  void retain() {
    std::lock_guard g(state_->mu);
    ++state_->receivers;
  }
  std::shared_ptr<detail::WatchState<T>> state_;
  std::uint64_t seen_;
};

template <class T>
WatchReceiver<T> WatchSender<T>::subscribe() const {
  std::uint64_t seen;
  {
    std::lock_guard g(state_->mu);
    seen = state_->version;
  }
  WatchReceiver<T> r(state_, seen);
  r.retain();
  return r;
}

template <class T>
std::pair<WatchSender<T>, WatchReceiver<T>> watch(T initial) {
  auto s = std::make_shared<detail::WatchState<T>>(std::move(initial));
  return {WatchSender<T>(s), WatchReceiver<T>(s, 0)};
}

}  // namespace platform::rt
