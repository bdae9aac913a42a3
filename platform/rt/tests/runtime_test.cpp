/*
 * Tests the runtime helpers. spawn runs a named task and reports a failure as one stderr line.
 * run_blocking moves a function off the worker threads and resumes the caller on them. Runtime is
 * a thread pool with start, stop, join, on_worker and threads. The lifetime test stops and
 * destroys a Runtime while a run_blocking job is still running. It then checks that the job could
 * still read the caller's frame and that the caller was never resumed.
 */
#include "platform/rt/runtime.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <boost/asio/io_context.hpp>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>

#include "platform/rt/blocking.hpp"
#include "platform/rt/spawn.hpp"
#include "platform/rt/timeout.hpp"
#include "run_for_test.hpp"

namespace platform::rt {
namespace {

using namespace std::chrono_literals;
using testing::run_for_test;

TEST(Spawn, AFailedTaskIsReportedAsOneLine) {
  asio::io_context ctx;
  ::testing::internal::CaptureStderr();
  spawn(ctx.get_executor(), []() -> Task<void> {
    co_await sleep_for(1ms);
    throw std::runtime_error("socket gone");
  }(), "video");
  ctx.run();
  // The report has the form "[name] task failed: message".
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[video] task failed: socket gone\n");
}

TEST(Spawn, ATaskThatEndsWellSaysNothing) {
  asio::io_context ctx;
  bool ran = false;
  ::testing::internal::CaptureStderr();
  // ran is passed as a parameter rather than captured, because a coroutine frame keeps copies of
  // its parameters but not the captures of a temporary lambda.
  spawn(ctx.get_executor(), [](bool& ran) -> Task<void> {
    ran = true;
    co_return;
  }(ran), "quiet");
  ctx.run();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_TRUE(ran);
}

TEST(RunBlocking, RunsOffTheRuntimeAndResumesOnIt) {
  Runtime rt(2);
  rt.start();
  struct Seen {
    bool fn_on_worker;
    bool resumed_on_worker;
    int value;
  };
  // The temporary lambda lives until the end of the full expression, and run_for_test finishes the
  // coroutine within it, so its reference captures stay valid.
  auto seen = run_for_test(rt.executor(), [&]() -> Task<Seen> {
    // Starts as true, so a false result can only come from the function having run off the
    // workers.
    bool fn_on_worker = true;
    int v = co_await run_blocking([&] {
      fn_on_worker = rt.on_worker();
      std::this_thread::sleep_for(5ms);  // a blocking call
      return 5;
    });
    co_return Seen{fn_on_worker, rt.on_worker(), v};
  }());
  EXPECT_FALSE(seen.fn_on_worker);
  EXPECT_TRUE(seen.resumed_on_worker);
  EXPECT_EQ(seen.value, 5);
}

TEST(RunBlocking, PassesOnExceptionsAndVoid) {
  Runtime rt(2);
  rt.start();
  std::atomic<bool> ran{false};
  run_for_test(rt.executor(), run_blocking([&] { ran = true; }));
  EXPECT_TRUE(ran);
  // An exception thrown in the blocking function reaches the awaiting coroutine and then
  // run_for_test.
  EXPECT_THROW(run_for_test(rt.executor(), run_blocking([]() -> int { throw std::runtime_error("no port"); })),
               std::runtime_error);
}

// The caller's io_context goes away while its job is still on the pool: the job is waited for (it
// may use the caller's frame) and the caller is not resumed onto the dead context.
TEST(RunBlocking, ARuntimeDestroyedMeanwhileNeverResumesTheCaller) {
  // false: release comes from another thread while the Runtime is being destroyed; true: release
  // comes after stop and join but before destruction.
  for (const bool release_before_destruction : {false, true}) {
    std::promise<void> entered, release;
    std::future<void> released = release.get_future();
    std::atomic<bool> used_frame{false}, resumed{false};
    std::thread releaser;
    {
      Runtime rt(2);
      rt.start();
      // The references are taken as coroutine parameters so that they are stored in the frame that
      // run_blocking's job reads.
      spawn(rt.executor(), [](std::promise<void>& entered, std::future<void>& released, std::atomic<bool>& used_frame,
                              std::atomic<bool>& resumed) -> Task<void> {
        const std::string local = "in the caller's frame";
        co_await run_blocking([&] {
          entered.set_value();
          released.wait();
          // Reads a local of the suspended caller's frame from the pool thread, after the runtime
          // has been stopped.
          used_frame = local == "in the caller's frame";
        });
        resumed = true;
      }(entered, released, used_frame, resumed), "blocking");
      entered.get_future().wait();
      // The runtime is stopped and joined while the job is still blocked on released.
      rt.stop();
      rt.join();
      if (release_before_destruction) {
        release.set_value();
        std::this_thread::sleep_for(20ms);  // lets the job post its caller to the stopped context
      } else {
        releaser = std::thread([&] {
          std::this_thread::sleep_for(20ms);
          release.set_value();
        });
      }
    }
    // The releaser captures release by reference; release is declared outside the block, so it is
    // still alive until this join.
    if (releaser.joinable()) releaser.join();
    EXPECT_TRUE(used_frame) << release_before_destruction;
    // The job must have finished and read the frame, yet the code after co_await must never have
    // run.
    EXPECT_FALSE(resumed) << release_before_destruction;
  }
}

TEST(Runtime, RunsTasksOnItsWorkersUntilStopped) {
  Runtime rt(3);
  EXPECT_EQ(rt.threads(), 3u);
  rt.start();
  // The test thread is not one of the runtime's workers.
  EXPECT_FALSE(rt.on_worker());
  EXPECT_TRUE(run_for_test(rt.executor(), [&]() -> Task<bool> { co_return rt.on_worker(); }()));
  rt.stop();
  rt.join();
  // Startable again after a stop.
  rt.start();
  EXPECT_TRUE(run_for_test(rt.executor(), [&]() -> Task<bool> { co_return rt.on_worker(); }()));
}

}  // namespace
}  // namespace platform::rt
