/*
 * Runtime runs threads_ workers on one io_context, kept alive by a work guard until stop() drops
 * it and stops the context; join() then reaps the threads.
 */
#include "platform/rt/runtime.hpp"

#include <algorithm>
#include <exception>
#include <iostream>

namespace platform::rt {

namespace {
// Each worker sets this to its own Runtime, so on_worker() tells its threads from any other.
thread_local const Runtime* current_runtime = nullptr;
}

Runtime::Runtime(unsigned threads)
    : threads_(threads ? threads : std::max(2u, std::thread::hardware_concurrency())),
      ctx_(static_cast<int>(threads_)) {}

Runtime::~Runtime() {
  stop();
  join();
}

void Runtime::start() {
  if (!workers_.empty()) return;
  // A context stopped earlier must be restarted, or run() would return at once.
  if (ctx_.stopped()) ctx_.restart();
  keep_alive_.emplace(ctx_.get_executor());
  for (unsigned i = 0; i < threads_; ++i) {
    workers_.emplace_back([this] {
      current_runtime = this;
      // A handler that throws ends its own task, not the worker.
      for (;;) {
        try {
          // run() returns normally only once the context stops; an exception is logged and the
          // loop runs it again.
          ctx_.run();
          return;
        } catch (const std::exception& e) {
          std::cerr << (std::string("[rt] handler failed: ") + e.what() + "\n") << std::flush;
        } catch (...) {
          std::cerr << "[rt] handler failed: unknown exception\n" << std::flush;
        }
      }
    });
  }
}

void Runtime::stop() {
  keep_alive_.reset();
  ctx_.stop();
}

void Runtime::join() {
  for (auto& t : workers_) {
    if (t.joinable()) t.join();
  }
  workers_.clear();
}

void Runtime::shutdown() {
  stop();
  join();
  // Only after every worker has joined, so no thread still runs a handler whose frame this
  // destroys.
  ctx_.shutdown();
}

bool Runtime::on_worker() const { return current_runtime == this; }

}  // namespace platform::rt
