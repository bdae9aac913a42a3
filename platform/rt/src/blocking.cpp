#include "platform/rt/blocking.hpp"

#include <algorithm>
#include <thread>

namespace platform::rt {

asio::thread_pool& blocking_pool() {
  static asio::thread_pool pool(std::max(4u, std::thread::hardware_concurrency()));
  return pool;
}

namespace detail {

asio::execution_context::id BlockingWaiters::id;

bool BlockingWaiters::add(const std::shared_ptr<BlockingWait>& wait) {
  std::lock_guard lock(mu_);
  if (shut_) return false;
  std::erase_if(waits_, [](const auto& w) { return w.expired(); });
  waits_.push_back(wait);
  return true;
}

void BlockingWaiters::shutdown() {
  std::vector<std::shared_ptr<BlockingWait>> live;
  {
    std::lock_guard lock(mu_);
    shut_ = true;
    for (auto& w : waits_) {
      if (auto p = w.lock()) live.push_back(std::move(p));
    }
    waits_.clear();
  }
  for (auto& wait : live) {
    std::optional<asio::any_completion_handler<void()>> handler;
    asio::any_io_executor work;
    {
      std::unique_lock lock(wait->mu);
      if (wait->stage == BlockingWait::Stage::queued) wait->stage = BlockingWait::Stage::abandoned;
      wait->done.wait(lock, [&] { return wait->stage != BlockingWait::Stage::running; });
      // A job done by now has posted its caller already; the context's own shutdown destroys it.
      if (wait->handler) {
        handler.emplace(std::move(*wait->handler));
        wait->handler.reset();
      }
      work = std::move(wait->work);
    }
    // The caller's frame goes first, then the work it held on the context.
    handler.reset();
    work = {};
  }
}

void run_blocking_job(BlockingWait& wait) {
  {
    std::lock_guard lock(wait.mu);
    if (wait.stage == BlockingWait::Stage::abandoned) return;
    wait.stage = BlockingWait::Stage::running;
  }
  wait.run();
  std::lock_guard lock(wait.mu);
  wait.stage = BlockingWait::Stage::done;
  // Under the lock: the context cannot finish shutting down until the post is made.
  if (wait.handler) {
    post_with_work(std::move(wait.work), [h = std::move(*wait.handler)]() mutable { std::move(h)(); });
    wait.handler.reset();
  }
  wait.done.notify_all();
}

}  // namespace detail
}  // namespace platform::rt
