/*
 * Tests AsyncMutex under contention on a four-thread Runtime, for arrival-order hand-off, no
 * barging, locking from a thread outside any io_context, timeouts and cancellation racing
 * hand-off, then the Shared wrapper. Multi-threaded cases report each task's end through a oneshot
 * and await them all inside run_for_test before checking counters.
 */
#include "platform/rt/async_mutex.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <chrono>
#include <random>
#include <vector>

#include "platform/rt/async_locked.hpp"
#include "platform/rt/oneshot.hpp"
#include "platform/rt/runtime.hpp"
#include "platform/rt/timeout.hpp"
#include "run_for_test.hpp"

namespace platform::rt {
namespace {

using namespace std::chrono_literals;
using testing::run_for_test;

// Reposts the coroutine to its own executor, so other handlers can run before it resumes.
Task<void> yield() { co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable); }

TEST(AsyncMutex, ManyCoroutinesOnFourThreadsNeverOverlapAndLoseNoWakeUp) {
  Runtime rt(4);
  rt.start();
  AsyncMutex m;
  long counter = 0;  // guarded by m only
  std::atomic<int> inside{0};
  // Counts entries that found another holder inside; any nonzero value means exclusion failed.
  std::atomic<int> overlaps{0};
  constexpr int tasks = 200;
  constexpr int rounds = 100;

  auto worker = [&]() -> Task<void> {
    for (int i = 0; i < rounds; ++i) {
      auto g = co_await m.lock();
      if (inside.fetch_add(1) != 0) overlaps.fetch_add(1);
      // Read, maybe suspend, then write back: a second holder in between would lose an increment
      // that the final count would show.
      long seen = counter;
      if (i % 3 == 0) co_await yield();  // held across a suspension
      counter = seen + 1;
      inside.fetch_sub(1);
    }
  };
  run_for_test(rt.executor(), [&]() -> Task<void> {
    std::vector<OneshotReceiver<bool>> done;
    for (int t = 0; t < tasks; ++t) {
      auto [tx, rx] = oneshot<bool>();
      asio::co_spawn(rt.executor(), [&, tx = std::move(tx)]() mutable -> Task<void> {
        co_await worker();
        tx.send(true);
      }, asio::detached);
      done.push_back(std::move(rx));
    }
    for (auto& rx : done) {
      auto finished = co_await rx.receive();
      EXPECT_TRUE(finished);
    }
  }());
  // 200 tasks times 100 rounds: exactly 20000.
  EXPECT_EQ(counter, long{tasks} * rounds);
  EXPECT_EQ(overlaps.load(), 0);
  EXPECT_FALSE(m.is_locked());
}

TEST(AsyncMutex, WaitersGetTheLockInArrivalOrder) {
  asio::io_context ctx;
  AsyncMutex m;
  // Held from outside any coroutine, so every spawned waiter has to park.
  auto held = m.try_lock();
  ASSERT_TRUE(held);
  std::vector<int> order;
  for (int i = 0; i < 8; ++i) {
    asio::co_spawn(ctx, [&, i]() -> Task<void> {
      auto g = co_await m.lock();
      order.push_back(i);
      // Holding across a suspension means the next waiter can only get the lock by hand-off.
      co_await yield();
    }, asio::detached);
    ctx.poll();  // waiter i is now parked
  }
  EXPECT_TRUE(order.empty());
  held.reset();
  // Releasing hands the lock to waiter 0, and each guard's end passes it on, giving 0 through 7.
  ctx.run();
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
}

TEST(AsyncMutex, NewcomerDoesNotBargePastAWaiter) {
  asio::io_context ctx;
  AsyncMutex m;
  auto held = m.try_lock();
  bool waiter_got_it = false;
  asio::co_spawn(ctx, [&]() -> Task<void> {
    auto g = co_await m.lock();
    waiter_got_it = true;
  }, asio::detached);
  ctx.poll();
  held.reset();  // handed to the waiter, which has not run yet
  // The permit already belongs to the parked waiter, so try_lock fails though that waiter has not
  // run.
  EXPECT_FALSE(m.try_lock());
  ctx.run();
  EXPECT_TRUE(waiter_got_it);
  EXPECT_TRUE(m.try_lock());
}

TEST(AsyncMutex, TryLockFromAThreadThatRunsNoIoContext) {
  Runtime rt(2);
  rt.start();
  AsyncMutex m;
  auto [release_tx, release_rx] = oneshot<bool>();
  auto [locked_tx, locked_rx] = oneshot<bool>();

  // A task holds the lock across a wait.
  auto holder = asio::co_spawn(rt.executor(), [&, rx = std::move(release_rx), tx = std::move(locked_tx)]() mutable
                               -> Task<void> {
    auto g = co_await m.lock();
    tx.send(true);
    co_await rx.receive();
  }, asio::use_future);
  run_for_test(rt.executor(), [&]() -> Task<void> {
    auto locked = co_await locked_rx.receive();
    EXPECT_TRUE(locked);
  }());

  EXPECT_FALSE(m.try_lock()) << "held by the task";
  release_tx.send(true);
  // The holder's guard is gone once its future is ready, so the lock is free for the main thread.
  ASSERT_EQ(holder.wait_for(10s), std::future_status::ready);

  auto mine = m.try_lock();
  ASSERT_TRUE(mine) << "free again";
  // A waiter on the runtime is resumed when this foreign thread lets go.
  auto waiter = asio::co_spawn(rt.executor(), [&]() -> Task<bool> {
    auto g = co_await m.lock();
    co_return rt.on_worker();
  }, asio::use_future);
  // The waiter is parked behind the main thread's guard, so its future cannot be ready yet.
  EXPECT_EQ(waiter.wait_for(50ms), std::future_status::timeout);
  mine.reset();
  ASSERT_EQ(waiter.wait_for(10s), std::future_status::ready);
  // The unlock came from a foreign thread, yet the waiter resumed on a runtime worker.
  EXPECT_TRUE(waiter.get());
}

TEST(AsyncMutex, TimedOutWaiterLeavesTheQueueAndTheLockUsable) {
  Runtime rt(2);
  rt.start();
  AsyncMutex m;
  auto held = m.try_lock();
  // The lock is held, so the 20 ms limit passes, the lock attempt is cancelled and the result is
  // TimedOut.
  auto r = run_for_test(rt.executor(), with_timeout(20ms, m.lock()));
  EXPECT_FALSE(r);
  held.reset();
  // The cancelled waiter kept no claim, so one release leaves the mutex free.
  EXPECT_FALSE(m.is_locked());
  auto g = run_for_test(rt.executor(), with_timeout(5s, m.lock()));
  EXPECT_TRUE(g);
}

TEST(AsyncMutex, CancellationRacingHandOffNeverStrandsTheLock) {
  Runtime rt(4);
  rt.start();
  AsyncMutex m;
  long counter = 0;
  std::atomic<long> completed{0};
  constexpr int tasks = 64;
  constexpr int rounds = 100;
  run_for_test(rt.executor(), [&]() -> Task<void> {
    std::vector<OneshotReceiver<bool>> done;
    for (int t = 0; t < tasks; ++t) {
      auto [tx, rx] = oneshot<bool>();
      asio::co_spawn(rt.executor(), [&, t, tx = std::move(tx)]() mutable -> Task<void> {
        // Seeded by task index, so each task's timeouts and yields repeat between runs.
        std::minstd_rand rng(t);
        for (int i = 0; i < rounds; ++i) {
          // Timeouts near the hold time, so cancellations often meet hand-offs.
          auto g = co_await with_timeout(std::chrono::microseconds(rng() % 200), m.lock());
          if (!g) continue;
          // counter is a plain long guarded only by m; matching the atomic completed shows no
          // increment was lost.
          ++counter;
          completed.fetch_add(1);
          if (rng() % 2) co_await yield();
        }
        tx.send(true);
      }, asio::detached);
      done.push_back(std::move(rx));
    }
    for (auto& rx : done) {
      auto finished = co_await rx.receive();
      EXPECT_TRUE(finished);
    }
  }());
  EXPECT_EQ(counter, completed.load());
  // A cancellation that met a hand-off must have passed the permit on, or the mutex would stay
  // locked here.
  EXPECT_FALSE(m.is_locked());
  EXPECT_TRUE(m.try_lock());
}

TEST(AsyncLocked, GuardGivesTheValueAndSharedHandlesShareOneLock) {
  asio::io_context ctx;
  Shared<std::optional<int>> slot = make_shared_locked<std::optional<int>>();
  auto copy = slot;
  asio::co_spawn(ctx, [&]() -> Task<void> {
    auto g = co_await slot->lock();
    *g = 5;
    // Locking through the copy fails while slot's guard is held, so both handles share one lock.
    EXPECT_FALSE(copy->try_lock());
  }, asio::detached);
  ctx.run();
  auto g = copy->try_lock();
  ASSERT_TRUE(g);
  EXPECT_EQ(**g, 5);
  // The guard dereferences to the optional, so both **g and value() read 5.
  EXPECT_EQ((*g)->value(), 5);
}

}  // namespace
}  // namespace platform::rt
