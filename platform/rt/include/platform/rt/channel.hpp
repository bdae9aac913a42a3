// Multi-producer, multi-consumer FIFO channels between tasks on any threads.
//
//   auto [tx, rx] = channel<Item>(16);         // bounded: send waits for room
//   co_await tx.send(item);                     // ChannelClosed when no receiver is left
//   auto [utx, urx] = unbounded_channel<Item>(); // send never waits
//   auto next = co_await rx.receive();          // ChannelClosed once closed and drained
//
// Handles are copyable; the channel closes when the last sender goes (receivers still drain what is
// buffered) or when close() is called; when the last receiver goes, buffered items are dropped and
// senders see ChannelClosed.
#pragma once
#include <cstddef>
#include <deque>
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

namespace detail {

// One mutex guards everything. Invariant: receivers wait only while `items` is empty; a sender waits
// only while items + reserved has reached the capacity and no receiver waits. A waiting sender is granted room (reserved)
// and pushes its item itself when it resumes, so a cancelled send never delivers.
template <class T>
struct ChannelState : Guarded {
  explicit ChannelState(std::size_t cap) : capacity(cap) {}

  const std::size_t capacity;  // 0: unbounded
  std::deque<T> items;
  std::size_t reserved = 0;
  bool closed = false;
  std::size_t senders = 1;
  std::size_t receivers = 1;
  WaitQueue<bool> waiting_senders;  // payload: true once granted room
  WaitQueue<std::optional<T>> waiting_receivers;  // payload: the handed-over item; none = closed

  bool has_room() const { return capacity == 0 || items.size() + reserved < capacity; }

  // Hands `item` to the oldest waiting receiver, or buffers it.
  void deliver(T&& item) {
    if (!waiting_receivers.empty()) {
      auto r = waiting_receivers.pop();
      r->payload.emplace(std::move(item));
      wake(*r);
    } else {
      items.push_back(std::move(item));
    }
  }
  // Gives back an item a cancelled receiver had been handed: it was the oldest, so it goes first.
  void give_back(T&& item) {
    if (!waiting_receivers.empty()) {
      deliver(std::move(item));
    } else {
      items.push_front(std::move(item));
    }
  }
  void grant_room() {
    while (!waiting_senders.empty() && has_room()) {
      ++reserved;
      auto w = waiting_senders.pop();
      w->payload = true;
      wake(*w);
    }
  }
  void close() {
    if (closed) return;
    closed = true;
    auto rs = waiting_receivers.pop_all();
    wake_all(rs);
    auto ss = waiting_senders.pop_all();
    wake_all(ss);
  }

  std::expected<void, TrySendError> try_send(T& item) {
    if (closed) return std::unexpected(TrySendError::closed);
    if (!has_room() && waiting_receivers.empty()) return std::unexpected(TrySendError::full);
    deliver(std::move(item));
    return {};
  }
  std::expected<T, TryReceiveError> try_receive() {
    if (!items.empty()) {
      T v = std::move(items.front());
      items.pop_front();
      grant_room();
      return v;
    }
    if (closed) return std::unexpected(TryReceiveError::closed);
    return std::unexpected(TryReceiveError::empty);
  }
};

template <class T>
class ChannelEnd {
 public:
  void close() const {
    std::lock_guard g(state_->mu);
    state_->close();
  }
  bool is_closed() const {
    std::lock_guard g(state_->mu);
    return state_->closed;
  }
  friend bool operator==(const ChannelEnd& a, const ChannelEnd& b) { return a.state_ == b.state_; }

 protected:
  explicit ChannelEnd(std::shared_ptr<ChannelState<T>> s) : state_(std::move(s)) {}
  std::shared_ptr<ChannelState<T>> state_;
};

template <class T>
class SenderBase : public ChannelEnd<T> {
 public:
  SenderBase(const SenderBase& other) : ChannelEnd<T>(other.state_) { retain(); }
  SenderBase(SenderBase&& other) noexcept = default;
  SenderBase& operator=(SenderBase other) noexcept {
    std::swap(this->state_, other.state_);
    return *this;
  }
  ~SenderBase() {
    if (!this->state_) return;
    std::lock_guard g(this->state_->mu);
    if (--this->state_->senders == 0) this->state_->close();
  }

  std::expected<void, TrySendError> try_send(T item) const {
    std::lock_guard g(this->state_->mu);
    return this->state_->try_send(item);
  }

 protected:
  explicit SenderBase(std::shared_ptr<ChannelState<T>> s) : ChannelEnd<T>(std::move(s)) {}

 private:
  void retain() {
    std::lock_guard g(this->state_->mu);
    ++this->state_->senders;
  }
};

}  // namespace detail

template <class T>
class Receiver : public detail::ChannelEnd<T> {
 public:
  explicit Receiver(std::shared_ptr<detail::ChannelState<T>> s) : detail::ChannelEnd<T>(std::move(s)) {}
  Receiver(const Receiver& other) : detail::ChannelEnd<T>(other.state_) {
    std::lock_guard g(this->state_->mu);
    ++this->state_->receivers;
  }
  Receiver(Receiver&& other) noexcept = default;
  Receiver& operator=(Receiver other) noexcept {
    std::swap(this->state_, other.state_);
    return *this;
  }
  ~Receiver() {
    if (!this->state_) return;
    std::deque<T> dropped;
    std::lock_guard g(this->state_->mu);
    if (--this->state_->receivers == 0) {
      this->state_->close();
      dropped.swap(this->state_->items);
    }
  }

  // The oldest item; ChannelClosed once closed and drained. Throws system_error(operation_aborted) if
  // cancelled first; an item handed over at that moment goes back to the front of the channel.
  Task<std::expected<T, ChannelClosed>> receive() const {
    auto s = this->state_;
    std::optional<std::expected<T, TryReceiveError>> fast;
    auto attempt = [&](std::optional<T>&) {
      auto r = s->try_receive();
      if (!r && r.error() == TryReceiveError::empty) return false;
      fast.emplace(std::move(r));
      return true;
    };
    {
      std::lock_guard g(s->mu);
      std::optional<T> unused;
      attempt(unused);
    }
    if (fast) {
      if (*fast) co_return std::move(**fast);
      co_return std::unexpected(ChannelClosed{});
    }
    auto node = co_await detail::park(s, s->waiting_receivers, attempt);
    if (fast) {
      if (*fast) co_return std::move(**fast);
      co_return std::unexpected(ChannelClosed{});
    }
    auto cs = co_await asio::this_coro::cancellation_state;
    if (detail::cancelled(cs)) {
      if (node->payload) {
        std::lock_guard g(s->mu);
        s->give_back(std::move(*node->payload));
      }
      detail::throw_aborted();
    }
    if (!node->payload) co_return std::unexpected(ChannelClosed{});
    co_return std::move(*node->payload);
  }
  std::expected<T, TryReceiveError> try_receive() const {
    std::lock_guard g(this->state_->mu);
    return this->state_->try_receive();
  }
};

template <class T>
class Sender : public detail::SenderBase<T> {
 public:
  explicit Sender(std::shared_ptr<detail::ChannelState<T>> s) : detail::SenderBase<T>(std::move(s)) {}

  // Waits for room, then sends. ChannelClosed (item dropped) when the channel is closed. Throws
  // system_error(operation_aborted) if cancelled while waiting; the item is then not sent.
  Task<std::expected<void, ChannelClosed>> send(T item) const {
    auto s = this->state_;
    enum class Outcome { waiting, sent, closed } outcome = Outcome::waiting;
    auto attempt = [&](bool& /*granted*/) {
      if (s->closed) {
        outcome = Outcome::closed;
      } else if (s->has_room() || !s->waiting_receivers.empty()) {
        outcome = Outcome::sent;
        s->deliver(std::move(item));
      }
      return outcome != Outcome::waiting;
    };
    {
      std::lock_guard g(s->mu);
      bool unused = false;
      attempt(unused);
    }
    if (outcome == Outcome::waiting) {
      auto node = co_await detail::park(s, s->waiting_senders, attempt);
      if (outcome == Outcome::waiting) {  // woken: granted room, or closed
        auto cs = co_await asio::this_coro::cancellation_state;
        const bool cancelled = detail::cancelled(cs);
        std::lock_guard g(s->mu);
        if (node->payload) --s->reserved;
        outcome = Outcome::closed;
        if (!cancelled && !s->closed) {
          outcome = Outcome::sent;
          s->deliver(std::move(item));
        }
        s->grant_room();  // the reserved room is used, or free again
        if (cancelled) detail::throw_aborted();
      }
    }
    if (outcome == Outcome::closed) co_return std::unexpected(ChannelClosed{});
    co_return std::expected<void, ChannelClosed>{};
  }
};

template <class T>
class UnboundedSender : public detail::SenderBase<T> {
 public:
  explicit UnboundedSender(std::shared_ptr<detail::ChannelState<T>> s) : detail::SenderBase<T>(std::move(s)) {}

  // Never waits. ChannelClosed (item dropped) when the channel is closed.
  std::expected<void, ChannelClosed> send(T item) const {
    if (this->try_send(std::move(item))) return {};
    return std::unexpected(ChannelClosed{});
  }
};

// A capacity of 0 is taken as 1.
template <class T>
std::pair<Sender<T>, Receiver<T>> channel(std::size_t capacity) {
  auto s = std::make_shared<detail::ChannelState<T>>(capacity == 0 ? 1 : capacity);
  return {Sender<T>(s), Receiver<T>(s)};
}

template <class T>
std::pair<UnboundedSender<T>, Receiver<T>> unbounded_channel() {
  auto s = std::make_shared<detail::ChannelState<T>>(0);
  return {UnboundedSender<T>(s), Receiver<T>(s)};
}

}  // namespace platform::rt
