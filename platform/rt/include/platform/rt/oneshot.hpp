// A one-shot reply slot: one value from one sender to one receiver.
//
//   auto [tx, rx] = oneshot<int>();
//   tx.send(7);                            // false when the receiver is gone
//   auto v = co_await rx.receive();        // ChannelClosed when tx was dropped without sending
#pragma once
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <variant>

#include "platform/rt/asio.hpp"
#include "platform/rt/detail/wait_queue.hpp"
#include "platform/rt/errors.hpp"

namespace platform::rt {

template <class T>
class OneshotSender;
template <class T>
class OneshotReceiver;
template <class T>
std::pair<OneshotSender<T>, OneshotReceiver<T>> oneshot();

namespace detail {
template <class T>
struct OneshotState : Guarded {
  std::optional<T> value;
  bool sender_alive = true;
  bool receiver_alive = true;
  WaitQueue<std::monostate> waiter;

  void wake_receiver() {
    if (!waiter.empty()) wake(*waiter.pop());
  }
};
}  // namespace detail

template <class T>
class OneshotSender {
 public:
  OneshotSender(OneshotSender&& other) noexcept : state_(std::move(other.state_)) {}
  OneshotSender& operator=(OneshotSender&& other) noexcept {
    if (this != &other) {
      drop();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  ~OneshotSender() { drop(); }

  // Delivers `value`; false (and `value` dropped) when the receiver is gone or a value was sent before.
  bool send(T value) {
    if (!state_) return false;
    std::lock_guard g(state_->mu);
    if (!state_->receiver_alive || !state_->sender_alive) return false;
    state_->value.emplace(std::move(value));
    state_->sender_alive = false;
    state_->wake_receiver();
    return true;
  }
  // True once the receiver has been dropped (nobody would see a value).
  bool is_closed() const {
    if (!state_) return true;
    std::lock_guard g(state_->mu);
    return !state_->receiver_alive;
  }

 private:
  template <class U>
  friend std::pair<OneshotSender<U>, OneshotReceiver<U>> oneshot();
  explicit OneshotSender(std::shared_ptr<detail::OneshotState<T>> s) : state_(std::move(s)) {}
  void drop() {
    if (!state_) return;
    std::lock_guard g(state_->mu);
    state_->sender_alive = false;
    state_->wake_receiver();
  }
  std::shared_ptr<detail::OneshotState<T>> state_;
};

template <class T>
class OneshotReceiver {
 public:
  OneshotReceiver(OneshotReceiver&& other) noexcept : state_(std::move(other.state_)) {}
  OneshotReceiver& operator=(OneshotReceiver&& other) noexcept {
    if (this != &other) {
      drop();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  ~OneshotReceiver() { drop(); }

  // Waits for the value. ChannelClosed when the sender went without sending (or the value was taken).
  // Throws system_error(operation_aborted) if cancelled first; a value that arrives then stays for the
  // next receive().
  Task<std::expected<T, ChannelClosed>> receive() {
    auto s = state_;
    if (!s) co_return std::unexpected(ChannelClosed{});
    co_await detail::park(s, s->waiter, [&](std::monostate&) { return s->value || !s->sender_alive; });
    auto cs = co_await asio::this_coro::cancellation_state;
    if (detail::cancelled(cs)) detail::throw_aborted();
    co_return take();
  }
  std::expected<T, TryReceiveError> try_receive() {
    if (!state_) return std::unexpected(TryReceiveError::closed);
    std::lock_guard g(state_->mu);
    if (state_->value) return take_locked();
    if (!state_->sender_alive) return std::unexpected(TryReceiveError::closed);
    return std::unexpected(TryReceiveError::empty);
  }

 private:
  template <class U>
  friend std::pair<OneshotSender<U>, OneshotReceiver<U>> oneshot();
  explicit OneshotReceiver(std::shared_ptr<detail::OneshotState<T>> s) : state_(std::move(s)) {}

  std::expected<T, ChannelClosed> take() {
    std::lock_guard g(state_->mu);
    if (!state_->value) return std::unexpected(ChannelClosed{});
    return take_locked();
  }
  T take_locked() {
    T v = std::move(*state_->value);
    state_->value.reset();
    return v;
  }
  void drop() {
    if (!state_) return;
    std::optional<T> unread;
    {
      std::lock_guard g(state_->mu);
      state_->receiver_alive = false;
      unread = std::move(state_->value);
      state_->value.reset();
    }
  }
  std::shared_ptr<detail::OneshotState<T>> state_;
};

template <class T>
std::pair<OneshotSender<T>, OneshotReceiver<T>> oneshot() {
  auto s = std::make_shared<detail::OneshotState<T>>();
  return {OneshotSender<T>(s), OneshotReceiver<T>(s)};
}

}  // namespace platform::rt
