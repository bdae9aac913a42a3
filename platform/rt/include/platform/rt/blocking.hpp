// Blocking calls (serial open, library unload, dialogs, file system walks) run on a process-wide
// thread pool, never on a runtime worker.
//
//   auto fd = co_await run_blocking([&] { return ::open(path, O_RDWR); });
#pragma once
#include <boost/asio/any_completion_handler.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/execution/context.hpp>
#include <boost/asio/execution_context.hpp>
#include <boost/asio/query.hpp>
#include <boost/asio/thread_pool.hpp>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/rt/asio.hpp"
#include "platform/rt/detail/wait_queue.hpp"

namespace platform::rt {

// Created on first use; its threads are joined at process exit.
asio::thread_pool& blocking_pool();

namespace detail {

// A caller of run_blocking parked until its job is done; shared by the job and the caller's
// execution context.
struct BlockingWait {
  enum class Stage { queued, running, done, abandoned };

  std::mutex mu;
  std::condition_variable done;
  Stage stage = Stage::queued;
  std::optional<asio::any_completion_handler<void()>> handler;  // optional: see WaitNode::handler
  asio::any_io_executor work;                                    // tracked

  virtual ~BlockingWait() = default;
  virtual void run() = 0;
};

// The run_blocking callers of one execution context. A job must never resume its caller onto a
// context that is gone, so the context's shutdown settles them first: a job not started yet is
// dropped, one running is waited for (its function may use the caller's frame); then the callers'
// frames are destroyed with the rest of the context's pending work.
class BlockingWaiters : public asio::execution_context::service {
 public:
  using key_type = BlockingWaiters;
  static asio::execution_context::id id;

  explicit BlockingWaiters(asio::execution_context& ctx) : service(ctx) {}
  // False once the context is shutting down.
  bool add(const std::shared_ptr<BlockingWait>& wait);

 private:
  void shutdown() override;

  std::mutex mu_;
  bool shut_ = false;
  std::vector<std::weak_ptr<BlockingWait>> waits_;
};

// The pool's side of a job: runs it unless it was dropped, then resumes the caller.
void run_blocking_job(BlockingWait& wait);

template <class R, class F>
struct BlockingJob final : BlockingWait {
  explicit BlockingJob(F f) : fn(std::move(f)) {}
  void run() override {
    try {
      if constexpr (std::is_void_v<R>) {
        fn();
        result.emplace();
      } else {
        result.emplace(fn());
      }
    } catch (...) {
      error = std::current_exception();
    }
  }

  F fn;
  std::optional<Value<R>> result;
  std::exception_ptr error;
};

}  // namespace detail

// Runs `fn` on the blocking pool and resumes the caller on its own executor with fn's result (or its
// exception). Cancelling the caller does not stop `fn`; it is waited for. When the caller's
// io_context is destroyed meanwhile, the caller is never resumed: the destruction waits for a
// running `fn` and drops one not started yet.
template <class F>
Task<std::decay_t<std::invoke_result_t<F&>>> run_blocking(F fn) {
  using R = std::decay_t<std::invoke_result_t<F&>>;
  auto job = std::make_shared<detail::BlockingJob<R, F>>(std::move(fn));
  // Not co_spawn: its frame would release the caller's io_context from a pool thread after the
  // caller had resumed, perhaps after that io_context was gone.
  co_await asio::async_initiate<const asio::use_awaitable_t<>&, void()>(
      [&](auto handler) {
        asio::any_io_executor work =
            asio::prefer(asio::get_associated_executor(handler), asio::execution::outstanding_work.tracked);
        auto& waiters = asio::use_service<detail::BlockingWaiters>(asio::query(work, asio::execution::context));
        job->handler.emplace(std::move(handler));
        job->work = std::move(work);
        if (!waiters.add(job)) {
          // Only a context that is being torn down refuses; the caller is never resumed.
          job->handler.reset();
          job->work = {};
          return;
        }
        asio::post(blocking_pool(), [job] { detail::run_blocking_job(*job); });
      },
      asio::use_awaitable);
  if (job->error) std::rethrow_exception(job->error);
  if constexpr (!std::is_void_v<R>) co_return std::move(*job->result);
}

}  // namespace platform::rt
