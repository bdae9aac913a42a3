/*
 * Tests race and select, which await several tasks and give a std::variant indexed by the position
 * of the one that finished. race settles ties by argument order, and select shares ties among the
 * ready events. The tests check that losers end and that a losing channel receive keeps its item
 * in order. They also cover Interval: its first tick comes at once, a late tick shifts the
 * schedule instead of bunching, and a cancelled tick stays due.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <string>
#include <thread>

#include "platform/rt/channel.hpp"
#include "platform/rt/interval.hpp"
#include "platform/rt/race.hpp"
#include "platform/rt/runtime.hpp"
#include "platform/rt/stop_signal.hpp"
#include "platform/rt/timeout.hpp"
#include "run_for_test.hpp"

namespace platform::rt {
namespace {

using namespace std::chrono_literals;
using testing::run_for_test;

TEST(Race, FirstToFinishWinsAndTheLoserHasEnded) {
  Runtime rt(2);
  rt.start();
  std::atomic<bool> loser_ended{false};
  // The catch sets the flag and rethrows, so the test can see that the losing task actually ended
  // when it was cancelled.
  auto slow = [&]() -> Task<std::string> {
    try {
      co_await sleep_for(1h);
    } catch (...) {
      loser_ended = true;
      throw;
    }
    co_return "slow";
  };
  auto fast = []() -> Task<int> {
    co_await sleep_for(1ms);
    co_return 7;
  };
  // The variant index is the argument position, so the 1ms task at index 1 must win against two
  // one-hour waits.
  auto r = run_for_test(rt.executor(), race(slow(), fast(), sleep_for(1h)));
  ASSERT_EQ(r.index(), 1u);
  EXPECT_EQ(std::get<1>(r), 7);
  EXPECT_TRUE(loser_ended);
}

TEST(Race, TiesGoToTheEarlierArgument) {
  Runtime rt(2);
  rt.start();
  StopHandle a = make_stop(), b = make_stop();
  a->notify();
  b->notify();
  // Both signals are already notified, and all 20 rounds must pick index 0.
  for (int i = 0; i < 20; ++i) EXPECT_EQ(run_for_test(rt.executor(), race(a->wait(), b->wait())).index(), 0u);
}

TEST(Select, TiesGoToEveryReadyEventInTurn) {
  Runtime rt(2);
  rt.start();
  auto [tx, rx] = unbounded_channel<int>();
  StopHandle stop = make_stop();
  stop->notify();
  // The channel holds 200 items and the stop signal is always ready, so both events are ready in
  // every round.
  for (int i = 0; i < 200; ++i) ASSERT_TRUE(tx.send(i));
  int items = 0, stops = 0;
  for (int i = 0; i < 200; ++i) {
    auto r = run_for_test(rt.executor(), select(rx.receive(), stop->wait()));
    (r.index() == 0 ? items : stops)++;
  }
  // A count above 20 of 200 for each side shows that ties do not always go one way.
  EXPECT_GT(items, 20) << "the channel is not starved";
  EXPECT_GT(stops, 20) << "the stop signal is not starved";
  // Items that lost a tie went back, in order.
  int expected = 0;
  // Drains what is left; items plus leftovers must be 200, so an item taken by a losing receive
  // was not dropped.
  while (auto item = rx.try_receive()) {
    (void)item;
    ++expected;
  }
  EXPECT_EQ(items + expected, 200);
}

TEST(Select, ALosingReceiveKeepsItsItemInOrder) {
  Runtime rt(4);
  rt.start();
  auto [tx, rx] = unbounded_channel<int>();
  std::vector<int> got;
  run_for_test(rt.executor(), [&]() -> Task<void> {
    auto ex = co_await asio::this_coro::executor;
    // A 50 microsecond tick competes with the receive, so the receive often loses while an item is
    // ready.
    Interval tick(ex, 50us);
    int sent = 0;
    // Up to 300 items are sent, at most one per round, and the loop ends only once all 300 have
    // been received.
    while (got.size() < 300) {
      if (sent < 300) {
        EXPECT_TRUE(tx.send(sent++));
      }
      auto r = co_await select(rx.receive(), tick.tick());
      if (r.index() == 0) got.push_back(*std::get<0>(r));
    }
  }());
  ASSERT_EQ(got.size(), 300u);
  // Any item lost or reordered by a losing receive shows up here.
  for (int i = 0; i < 300; ++i) ASSERT_EQ(got[i], i);
}

TEST(Interval, FirstTickAtOnceThenOnePeriodApart) {
  asio::io_context ctx;
  // A one-hour period means only the immediate first tick can fire during the test.
  Interval tick(ctx.get_executor(), 1h);
  int ticks = 0;
  asio::co_spawn(ctx, [&]() -> Task<void> {
    for (;;) {
      co_await tick.tick();
      ++ticks;
    }
  }, asio::detached);
  ctx.poll();  // runs what is ready, waits for no timer
  EXPECT_EQ(ticks, 1);
  // The loop is still waiting on its second tick; stop keeps it from ever running.
  ctx.stop();
}

TEST(Interval, ALateTickMovesTheNextOnesInsteadOfBunching) {
  Runtime rt(1);
  rt.start();
  run_for_test(rt.executor(), [&]() -> Task<void> {
    auto ex = co_await asio::this_coro::executor;
    Interval tick(ex, 20ms);
    co_await tick.tick();
    // 70ms covers three and a half 20ms periods, so the next tick is already overdue.
    co_await sleep_for(70ms);  // busy through three periods
    co_await tick.tick();      // late: comes at once
    auto after_late = std::chrono::steady_clock::now();
    co_await tick.tick();  // one period after the late one, not at once
    // After a late tick the next one is scheduled a full period later, not at once to catch up.
    EXPECT_GE(std::chrono::steady_clock::now() - after_late, 20ms);
  }());
}

TEST(Interval, ACancelledTickStaysDue) {
  asio::io_context ctx;
  // The first tick is immediate, and the second is due 30ms later.
  Interval tick(ctx.get_executor(), 30ms);
  bool timed_out = false;
  asio::co_spawn(ctx, [&]() -> Task<void> {
    co_await tick.tick();
    // Times out after 5ms, well before the 30ms tick.
    auto r = co_await with_timeout(5ms, tick.tick());
    timed_out = !r;
  }, asio::detached);
  ctx.run();
  EXPECT_TRUE(timed_out);
  // 40ms is more than the 30ms period, so the tick is due by now.
  std::this_thread::sleep_for(40ms);  // the tick is due now
  bool ticked = false;
  asio::co_spawn(ctx, [&]() -> Task<void> {
    co_await tick.tick();
    ticked = true;
  }, asio::detached);
  // run returned because it ran out of work, so restart is needed before poll will run handlers
  // again.
  ctx.restart();
  ctx.poll();
  EXPECT_TRUE(ticked) << "the cancelled wait did not move the schedule";
}

}  // namespace
}  // namespace platform::rt
