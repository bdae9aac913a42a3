// One io_context run by N worker threads: the shell runtime and the MCP server's own runtime.
//
//   Runtime rt{4};
//   rt.start();
//   spawn(rt.executor(), serve(), "mcp");
//   ...
//   rt.stop(); rt.join();
//
// Objects that coroutines of this runtime wait on (mutexes, channels, signals) must be destroyed after
// join() and before the Runtime itself.
#pragma once
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <optional>
#include <thread>
#include <vector>

#include "platform/rt/asio.hpp"

namespace platform::rt {

class Runtime {
 public:
  // `threads` 0 picks the machine's core count (at least 2).
  explicit Runtime(unsigned threads = 0);
  ~Runtime();  // stop() and join()
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  asio::io_context& context() { return ctx_; }
  asio::any_io_executor executor() { return ctx_.get_executor(); }
  unsigned threads() const { return threads_; }

  void start();  // starts the workers; they run until stop(), even with nothing to do
  void stop();   // asks every worker to return; pending tasks stay queued
  void join();   // waits for the workers; not from one of them
  // stop() and join(), then destroys the tasks still queued, so their frames go while what they
  // use is still there. The context's services stay usable: io objects made on it may be
  // destroyed after this, until the Runtime itself goes. Not startable again.
  void shutdown();
  bool on_worker() const;

 private:
  // io_context's shutdown, public: the step of its destruction that drops the pending work.
  struct Context : asio::io_context {
    using io_context::io_context;
    using io_context::shutdown;
  };

  unsigned threads_;
  Context ctx_;
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> keep_alive_;
  std::vector<std::thread> workers_;
};

}  // namespace platform::rt
