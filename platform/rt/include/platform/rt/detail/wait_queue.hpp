// How a coroutine parks on one of our primitives and how another thread wakes it.
//
// A primitive keeps its state behind one std::mutex (`Guarded::mu`) together with a FIFO `WaitQueue`.
// `park` enqueues the caller under that mutex unless `ready` says it need not wait; a waker pops nodes
// under the same mutex, fills their payload (the hand-off) and `wake`s them, which posts the resumption
// to the waiter's own executor. A cancelled waiter that is still queued is removed and resumed with
// operation_aborted; one already popped keeps its hand-off, so the wake-up is never lost (callers that
// were granted something then check for cancellation and give it back).
#pragma once
#include <boost/asio/any_completion_handler.hpp>
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/append.hpp>
#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/cancellation_state.hpp>
#include <boost/asio/cancellation_type.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/execution/outstanding_work.hpp>
#include <boost/asio/prefer.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/system/error_code.hpp>
#include <boost/system/system_error.hpp>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "platform/rt/asio.hpp"

namespace platform::rt::detail {

struct Guarded {
  std::mutex mu;
};

template <class Payload>
struct WaitNode {
  Payload payload{};
  // optional because Boost 1.81's any_completion_handler move-assignment recurses forever; it is only
  // ever constructed
  std::optional<asio::any_completion_handler<void(boost::system::error_code)>> handler;
  asio::any_io_executor work;  // where the waiter resumes; tracked, so its io_context keeps running
  bool queued = false;
  typename std::list<std::shared_ptr<WaitNode>>::iterator pos;
};

template <class Payload>
class WaitQueue {
 public:
  using Node = WaitNode<Payload>;
  using NodePtr = std::shared_ptr<Node>;

  bool empty() const { return nodes_.empty(); }
  std::size_t size() const { return nodes_.size(); }

  void push(NodePtr n) {
    Node& node = *n;
    node.queued = true;
    node.pos = nodes_.insert(nodes_.end(), std::move(n));
  }
  NodePtr pop() {
    NodePtr n = std::move(nodes_.front());
    nodes_.pop_front();
    n->queued = false;
    return n;
  }
  bool remove(Node& n) {
    if (!n.queued) return false;
    n.queued = false;
    nodes_.erase(n.pos);
    return true;
  }
  std::vector<NodePtr> pop_all() {
    std::vector<NodePtr> all;
    all.reserve(nodes_.size());
    while (!nodes_.empty()) all.push_back(pop());
    return all;
  }

 private:
  std::list<NodePtr> nodes_;
};

// Posts `fn` to the executor `work` tracks and hands the tracking over to the posted function: once
// the post is made this thread no longer touches that io_context, which may then finish its waiter
// and be destroyed at any moment.
template <class Fn>
void post_with_work(asio::any_io_executor work, Fn fn) {
  auto target = asio::prefer(work, asio::execution::outstanding_work.untracked);
  asio::post(target, [fn = std::move(fn), work = std::move(work)]() mutable { fn(); });
}

// Resumes a node taken off its queue, on the waiter's executor. Never runs the waiter inline, so it is
// safe under the primitive's mutex.
template <class Payload>
void wake(WaitNode<Payload>& n, boost::system::error_code ec = {}) {
  post_with_work(std::move(n.work), [h = std::move(*n.handler), ec]() mutable { std::move(h)(ec); });
  n.handler.reset();
}

template <class Payload>
void wake_all(std::vector<std::shared_ptr<WaitNode<Payload>>>& nodes) {
  for (auto& n : nodes) wake(*n);
}

// Waits on `queue` (owned by `owner`) unless `ready(payload)`, called under `owner->mu`, says the
// caller may go on at once. Returns the node; its payload holds what the waker handed over. Throws
// system_error(operation_aborted) when cancelled while still queued.
template <class Payload, class Ready>
Task<std::shared_ptr<WaitNode<Payload>>> park(std::shared_ptr<Guarded> owner, WaitQueue<Payload>& queue,
                                              Ready ready) {
  auto node = std::make_shared<WaitNode<Payload>>();
  auto init = [&](auto handler) {
    std::unique_lock lock(owner->mu);
    if (ready(node->payload)) {
      lock.unlock();
      asio::post(asio::append(std::move(handler), boost::system::error_code{}));
      return;
    }
    node->work = asio::prefer(asio::get_associated_executor(handler), asio::execution::outstanding_work.tracked);
    node->handler.emplace(std::move(handler));
    // The erased handler forwards cancellation from the caller's slot to a slot of its own; listen there.
    auto slot = asio::get_associated_cancellation_slot(*node->handler);
    if (slot.is_connected()) {
      slot.assign([weak_owner = std::weak_ptr<Guarded>(owner), weak_node = std::weak_ptr<WaitNode<Payload>>(node),
                   q = &queue](asio::cancellation_type) {
        auto o = weak_owner.lock();
        auto n = weak_node.lock();
        if (!o || !n) return;
        std::lock_guard g(o->mu);
        if (q->remove(*n)) wake(*n, asio::error::operation_aborted);
      });
    }
    queue.push(node);
  };
  co_await asio::async_initiate<const asio::use_awaitable_t<>&, void(boost::system::error_code)>(init,
                                                                                                   asio::use_awaitable);
  co_return node;
}

// True when the coroutine whose cancellation state this is has been asked to stop. Fetch the state
// into a local first (`auto cs = co_await asio::this_coro::cancellation_state;`): GCC 12 miscompiles
// a co_await inside an if condition, and co_awaiting a nested coroutine here instead would throw on
// the spot and drop whatever the waiter had been handed.
inline bool cancelled(const asio::cancellation_state& state) {
  return state.cancelled() != asio::cancellation_type::none;
}

[[noreturn]] inline void throw_aborted() {
  throw boost::system::system_error(asio::error::operation_aborted);
}

}  // namespace platform::rt::detail
