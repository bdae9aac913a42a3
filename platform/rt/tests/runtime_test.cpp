#include "platform/rt/runtime.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <boost/asio/io_context.hpp>
#include <future>
#include <stdexcept>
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
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[video] task failed: socket gone\n");
}

TEST(Spawn, ATaskThatEndsWellSaysNothing) {
  asio::io_context ctx;
  bool ran = false;
  ::testing::internal::CaptureStderr();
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
  auto seen = run_for_test(rt.executor(), [&]() -> Task<Seen> {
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
  EXPECT_THROW(run_for_test(rt.executor(), run_blocking([]() -> int { throw std::runtime_error("no port"); })),
               std::runtime_error);
}

TEST(Runtime, RunsTasksOnItsWorkersUntilStopped) {
  Runtime rt(3);
  EXPECT_EQ(rt.threads(), 3u);
  rt.start();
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
