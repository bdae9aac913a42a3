/*
 * Tests three wake-up primitives. StopHandle comes from make_stop() and is a shared, one-time
 * notify that every present and later waiter sees. CancellationToken's copies share one flag, and
 * its children follow the parent's cancellation. Notify has notify_one, which leaves a single
 * stored permit when nobody waits, and notify_waiters, which wakes only those already waiting.
 * Most tests wait on a multi-threaded Runtime; the Notify tests poll an io_context by hand.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <future>
#include <thread>
#include <vector>

#include "platform/rt/cancellation.hpp"
#include "platform/rt/notify.hpp"
#include "platform/rt/runtime.hpp"
#include "platform/rt/stop_signal.hpp"
#include "platform/rt/timeout.hpp"
#include "run_for_test.hpp"

namespace platform::rt {
namespace {

using namespace std::chrono_literals;
using testing::run_for_test;

TEST(StopSignal, WakesEveryPresentWaiterOnEveryThread) {
  Runtime rt(4);
  rt.start();
  StopHandle stop = make_stop();
  std::vector<std::future<void>> waiters;
  // Sixteen waiters spread over four worker threads.
  for (int i = 0; i < 16; ++i) waiters.push_back(asio::co_spawn(rt.executor(), stop->wait(), asio::use_future));
  // 20ms with no notify shows the waiters are really suspended.
  EXPECT_EQ(waiters[0].wait_for(20ms), std::future_status::timeout);
  EXPECT_FALSE(stop->is_notified());
  // notify is called from a thread that is neither a worker nor the test thread; the handle is
  // copied into it.
  std::thread([stop] { stop->notify(); }).join();
  for (auto& w : waiters) ASSERT_EQ(w.wait_for(10s), std::future_status::ready);
  EXPECT_TRUE(stop->is_notified());
}

TEST(StopSignal, AWaiterArrivingAfterTheNotifyReturnsAtOnce) {
  Runtime rt(2);
  rt.start();
  StopHandle stop = make_stop();
  stop->notify();
  stop->notify();  // idempotent
  // A void wait under with_timeout gives a truthy result when it finishes in time.
  EXPECT_TRUE(run_for_test(rt.executor(), with_timeout(5s, stop->wait())));
  EXPECT_TRUE(run_for_test(rt.executor(), with_timeout(5s, stop->wait())));
}

TEST(StopSignal, HandlesCompareByIdentity) {
  StopHandle a = make_stop();
  StopHandle same = a;
  StopHandle other = make_stop();
  EXPECT_EQ(a, same);
  EXPECT_NE(a, other);
}

TEST(StopSignal, NotifyRacingNewWaitersLosesNone) {
  Runtime rt(4);
  rt.start();
  for (int round = 0; round < 50; ++round) {
    StopHandle stop = make_stop();
    std::vector<std::future<void>> waiters;
    for (int i = 0; i < 8; ++i) {
      waiters.push_back(asio::co_spawn(rt.executor(), stop->wait(), asio::use_future));
      // notify is called after the fifth waiter is spawned, so waiters 5 to 7 may arrive before or
      // after it, and all eight must finish.
      if (i == 4) stop->notify();
    }
    for (auto& w : waiters) ASSERT_EQ(w.wait_for(10s), std::future_status::ready) << "round " << round;
  }
}

TEST(StopSignal, TimedOutWaitLeavesOthersWaiting) {
  Runtime rt(2);
  rt.start();
  StopHandle stop = make_stop();
  auto patient = asio::co_spawn(rt.executor(), stop->wait(), asio::use_future);
  // The timed-out wait gives a falsy result, and the first waiter must still be woken by the
  // notify.
  EXPECT_FALSE(run_for_test(rt.executor(), with_timeout(10ms, stop->wait())));
  stop->notify();
  EXPECT_EQ(patient.wait_for(10s), std::future_status::ready);
}

TEST(CancellationToken, CopiesShareOneFlag) {
  CancellationToken token;
  auto copy = token;
  // Copies compare equal because they share one flag.
  EXPECT_EQ(token, copy);
  EXPECT_FALSE(copy.is_cancelled());
  token.cancel();
  EXPECT_TRUE(copy.is_cancelled());
}

TEST(CancellationToken, CancelledWakesAWaiterOnAnotherIoContext) {
  // The MCP server waits on its own runtime; the application cancels from elsewhere.
  Runtime server(2);
  server.start();
  CancellationToken stop;
  auto serving = asio::co_spawn(server.executor(), stop.cancelled(), asio::use_future);
  EXPECT_EQ(serving.wait_for(20ms), std::future_status::timeout);
  stop.cancel();
  EXPECT_EQ(serving.wait_for(10s), std::future_status::ready);
}

TEST(CancellationToken, ChildFollowsParentButNotTheOtherWay) {
  CancellationToken parent;
  auto child = parent.child();
  auto grandchild = child.child();
  auto sibling = parent.child();
  // Cancelling a child reaches neither its parent nor its siblings.
  sibling.cancel();
  EXPECT_FALSE(parent.is_cancelled());
  EXPECT_FALSE(child.is_cancelled());
  parent.cancel();
  EXPECT_TRUE(child.is_cancelled());
  EXPECT_TRUE(grandchild.is_cancelled());
  EXPECT_TRUE(parent.child().is_cancelled()) << "a child of a cancelled token is born cancelled";
}

TEST(CancellationToken, ManyShortLivedChildrenDoNotPileUp) {
  CancellationToken parent;
  // Each child is discarded at once; the test then checks that a child kept after 10000 of them
  // still follows the parent.
  for (int i = 0; i < 10000; ++i) (void)parent.child();
  auto kept = parent.child();
  parent.cancel();
  EXPECT_TRUE(kept.is_cancelled());
}

TEST(Notify, APermitWithNobodyWaitingIsKeptOnce) {
  asio::io_context ctx;
  // The work guard keeps the context from running out of work between polls, so each later poll
  // still runs handlers without a restart.
  auto busy = asio::make_work_guard(ctx);
  Notify n;
  n.notify_one();
  n.notify_one();  // still one permit
  int woke = 0;
  for (int i = 0; i < 2; ++i) {
    asio::co_spawn(ctx, [&]() -> Task<void> {
      co_await n.wait();
      ++woke;
    }, asio::detached);
  }
  ctx.poll();
  // Two notify_one calls with nobody waiting left one permit, so only one of the two waiters woke.
  EXPECT_EQ(woke, 1);
  n.notify_one();
  ctx.poll();
  EXPECT_EQ(woke, 2);
}

TEST(Notify, NotifyWaitersKeepsNoPermit) {
  asio::io_context ctx;
  auto busy = asio::make_work_guard(ctx);
  Notify n;
  int woke = 0;
  for (int i = 0; i < 3; ++i) {
    asio::co_spawn(ctx, [&]() -> Task<void> {
      co_await n.wait();
      ++woke;
    }, asio::detached);
  }
  ctx.poll();
  // All three waiters are already suspended at this point, so notify_waiters wakes each of them.
  n.notify_waiters();
  ctx.poll();
  EXPECT_EQ(woke, 3);
  bool late = false;
  asio::co_spawn(ctx, [&]() -> Task<void> {
    co_await n.wait();
    late = true;
  }, asio::detached);
  ctx.poll();
  // notify_waiters left no permit, so a waiter that arrives afterwards keeps waiting until
  // notify_one.
  EXPECT_FALSE(late);
  n.notify_one();
  ctx.poll();
  EXPECT_TRUE(late);
}

}  // namespace
}  // namespace platform::rt
