/*
 * Stress and behaviour tests for the channel types: bounded channels made by channel<T>(capacity),
 * and unbounded ones made by unbounded_channel<T>(). Each factory returns a sender and a receiver
 * pair. The parameterised stress test drives several producer and consumer coroutines on a
 * multi-threaded Runtime. It then checks every item by count and by sum. The single-threaded tests
 * poll an io_context step by step to pin down when a send waits and when closing wakes a waiter.
 * They also cover closing by dropping the last sender, dropping the receiver, or calling close(),
 * and they check order and move-only payloads.
 */
#include "platform/rt/channel.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/rt/runtime.hpp"
#include "platform/rt/semaphore.hpp"
#include "platform/rt/timeout.hpp"
#include "run_for_test.hpp"

namespace platform::rt {
namespace {

using namespace std::chrono_literals;
using testing::run_for_test;

// Shared by every consumer and only touched through atomic fetch_add, since consumers resume on
// different runtime threads.
struct Tally {
  std::atomic<long> count{0};
  std::atomic<long> sum{0};
};

// Producers send 1..n each, consumers count; every item arrives exactly once.
template <class Tx>
Task<void> produce(Tx tx, int n) {
  // Each producer sends 1..n, so the expected total over p producers is p*n*(n+1)/2.
  for (int i = 1; i <= n; ++i) {
    // Bounded senders suspend when the buffer is full, so their send is awaited; the unbounded
    // sender is called directly and its result is tested at once.
    if constexpr (std::is_same_v<Tx, Sender<int>>) {
      auto sent = co_await tx.send(i);
      EXPECT_TRUE(sent);
    } else {
      EXPECT_TRUE(tx.send(i));
    }
  }
}

// Runs until receive reports the channel closed, which happens only after every sender copy is
// gone and the buffer is drained.
Task<void> consume(Receiver<int> rx, Tally& tally, bool with_timeouts, unsigned seed) {
  // The seed is the consumer index, so each consumer's timeout sequence repeats from run to run.
  std::minstd_rand rng(seed);
  for (;;) {
    std::expected<int, ChannelClosed> item;
    if (with_timeouts) {
      // Timeouts range from 0 to 99 microseconds, so some expire before any item can be handed
      // over, which exercises the cancel path of receive.
      auto r = co_await with_timeout(std::chrono::microseconds(rng() % 100), rx.receive());
      if (!r) continue;  // timed out: whatever was handed over must have gone back
      item = std::move(*r);
    } else {
      item = co_await rx.receive();
    }
    // An error here means closed-and-empty, the consumer's normal exit.
    if (!item) co_return;
    tally.count.fetch_add(1);
    tally.sum.fetch_add(*item);
  }
}

struct StressCase {
  std::string name;
  // Capacity 1 makes nearly every send wait for a receive, the tightest handover.
  std::size_t capacity;  // 0: unbounded
  bool consumer_timeouts;
};

class ChannelStress : public ::testing::TestWithParam<StressCase> {};

TEST_P(ChannelStress, EveryItemArrivesOnceAndReceiversSeeTheEnd) {
  constexpr int producers = 4;
  constexpr int consumers = 3;
  constexpr int per_producer = 3000;
  // Four worker threads, so producers and consumers really run in parallel.
  Runtime rt(4);
  rt.start();
  Tally tally;
  // tally and finished are captured by reference; the outer coroutine does not finish until all
  // three consumers have released finished.
  run_for_test(rt.executor(), [&]() -> Task<void> {
    auto ex = co_await asio::this_coro::executor;
    Semaphore finished(0);
    auto start_consumers = [&](Receiver<int> rx) {
      for (int c = 0; c < consumers; ++c) {
        // Each consumer gets its own copy of the receiver, and its index c becomes its random
        // seed.
        asio::co_spawn(ex, [&, rx, c]() -> Task<void> {
          co_await consume(rx, tally, GetParam().consumer_timeouts, c);
          finished.release();
        }, asio::detached);
      }
    };
    if (GetParam().capacity == 0) {
      // This tx goes out of scope at the end of the branch; after that only the producers' copies
      // keep the channel open, so it closes when the last producer finishes.
      auto [tx, rx] = unbounded_channel<int>();
      start_consumers(std::move(rx));
      for (int p = 0; p < producers; ++p) asio::co_spawn(ex, produce(tx, per_producer), asio::detached);
    } else {
      auto [tx, rx] = channel<int>(GetParam().capacity);
      start_consumers(std::move(rx));
      for (int p = 0; p < producers; ++p) asio::co_spawn(ex, produce(tx, per_producer), asio::detached);
    }
    // Waits for one release per consumer, that is until every consumer has seen the channel
    // closed.
    for (int c = 0; c < consumers; ++c) (co_await finished.acquire()).forget();
  }());
  // With 4 producers of 3000 items: count 12000 and sum 4*3000*3001/2 = 18006000, so a lost or
  // duplicated item changes at least one of them.
  EXPECT_EQ(tally.count.load(), long{producers} * per_producer);
  EXPECT_EQ(tally.sum.load(), long{producers} * per_producer * (per_producer + 1) / 2);
}

// The lambda turns each case's name into the test-name suffix.
INSTANTIATE_TEST_SUITE_P(Channels, ChannelStress,
                         ::testing::Values(StressCase{"unbounded", 0, false}, StressCase{"bounded4", 4, false},
                                           StressCase{"bounded1", 1, false},
                                           StressCase{"unbounded_timeouts", 0, true},
                                           StressCase{"bounded2_timeouts", 2, true}),
                         [](const auto& info) { return info.param.name; });

TEST(BoundedChannel, SendWaitsForRoom) {
  asio::io_context ctx;
  auto [tx, rx] = channel<int>(2);
  EXPECT_TRUE(tx.try_send(1));
  EXPECT_TRUE(tx.try_send(2));
  // Capacity 2 is reached after two items, so try_send refuses the third instead of waiting.
  EXPECT_EQ(tx.try_send(3), std::unexpected(TrySendError::full));

  bool sent = false;
  asio::co_spawn(ctx, [&]() -> Task<void> {
    auto r = co_await tx.send(3);
    EXPECT_TRUE(r);
    sent = true;
  }, asio::detached);
  // poll runs only ready handlers and never blocks, so the send stays suspended while the buffer
  // is full.
  ctx.poll();
  EXPECT_FALSE(sent) << "no room yet";
  EXPECT_EQ(rx.try_receive(), 1);
  // Taking item 1 frees a slot, and the next poll lets the waiting send finish.
  ctx.poll();
  EXPECT_TRUE(sent);
  EXPECT_EQ(rx.try_receive(), 2);
  EXPECT_EQ(rx.try_receive(), 3);
  EXPECT_EQ(rx.try_receive(), std::unexpected(TryReceiveError::empty));
}

TEST(BoundedChannel, TimedOutSendDeliversNothing) {
  Runtime rt(2);
  rt.start();
  auto [tx, rx] = channel<int>(1);
  ASSERT_TRUE(tx.try_send(1));
  // The buffer of 1 is full, so send(2) can only wait; after 20ms with_timeout gives up on it.
  auto r = run_for_test(rt.executor(), with_timeout(20ms, tx.send(2)));
  EXPECT_EQ(r, std::unexpected(TimedOut{}));
  // Only the item sent before the timeout is there; 2 must not have been enqueued.
  EXPECT_EQ(rx.try_receive(), 1);
  EXPECT_EQ(rx.try_receive(), std::unexpected(TryReceiveError::empty));
  EXPECT_TRUE(tx.try_send(3)) << "the room the cancelled send was waiting for is free";
}

// Senders are counted: the channel stays open while any copy exists, and buffered items are still
// delivered after the last one goes.
TEST(Channel, LastSenderGoneClosesAfterTheBufferDrains) {
  asio::io_context ctx;
  auto [tx, rx] = unbounded_channel<std::string>();
  {
    auto copy = tx;
    ASSERT_TRUE(copy.send("a"));
    ASSERT_TRUE(tx.send("b"));
    // Moving tx out leaves the outer tx empty, so when this block ends both the copy and gone are
    // destroyed and no sender remains.
    auto gone = std::move(tx);
  }
  std::vector<std::string> got;
  bool closed = false;
  asio::co_spawn(ctx, [&]() -> Task<void> {
    for (;;) {
      auto item = co_await rx.receive();
      if (!item) {
        closed = true;
        co_return;
      }
      got.push_back(*item);
    }
  }, asio::detached);
  // run returns once the receiver coroutine ends, which needs the closed result.
  ctx.run();
  EXPECT_EQ(got, (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(closed);
}

TEST(Channel, WaitingReceiverWakesWhenTheLastSenderGoesOnAnotherThread) {
  Runtime rt(2);
  rt.start();
  auto [tx, rx] = unbounded_channel<int>();
  auto pending = asio::co_spawn(rt.executor(), rx.receive(), asio::use_future);
  // Shows the receive is really suspended before the sender is dropped.
  EXPECT_EQ(pending.wait_for(20ms), std::future_status::timeout);
  { auto gone = std::move(tx); }
  ASSERT_EQ(pending.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(pending.get(), std::unexpected(ChannelClosed{}));
}

TEST(Channel, ReceiverGoneFailsSendersIncludingAWaitingOne) {
  asio::io_context ctx;
  // Capacity 1 filled at once, so the following send has to wait.
  auto [tx, rx] = channel<int>(1);
  ASSERT_TRUE(tx.try_send(1));
  std::optional<std::expected<void, ChannelClosed>> waiting;
  asio::co_spawn(ctx, [&]() -> Task<void> { waiting = co_await tx.send(2); }, asio::detached);
  ctx.poll();
  EXPECT_FALSE(waiting);
  { auto gone = std::move(rx); }
  ctx.run();
  ASSERT_TRUE(waiting);
  EXPECT_EQ(*waiting, std::unexpected(ChannelClosed{}));
  EXPECT_EQ(tx.try_send(3), std::unexpected(TrySendError::closed));
  EXPECT_TRUE(tx.is_closed());
}

TEST(Channel, CloseStopsSendsButKeepsBufferedItems) {
  asio::io_context ctx;
  auto [tx, rx] = unbounded_channel<int>();
  ASSERT_TRUE(tx.send(1));
  // close() is called from the receiver side; it refuses new sends but leaves buffered ones in
  // place.
  rx.close();
  EXPECT_EQ(tx.send(2), std::unexpected(ChannelClosed{}));
  EXPECT_EQ(rx.try_receive(), 1);
  // After the buffer drains, try_receive says closed rather than empty.
  EXPECT_EQ(rx.try_receive(), std::unexpected(TryReceiveError::closed));
}

TEST(Channel, ItemsKeepTheirOrder) {
  asio::io_context ctx;
  // Capacity 3 is much smaller than 50, so the sender suspends many times and order must survive
  // each wait.
  auto [tx, rx] = channel<int>(3);
  std::vector<int> got;
  // The coroutine holds its own copy of the sender, so dropping the outer tx leaves that copy as
  // the last sender, and the receive loop ends only after the sender coroutine is done.
  asio::co_spawn(ctx, [&, tx = tx]() -> Task<void> {
    for (int i = 0; i < 50; ++i) {
      auto sent = co_await tx.send(i);
      EXPECT_TRUE(sent);
    }
  }, asio::detached);
  { auto gone = std::move(tx); }
  asio::co_spawn(ctx, [&]() -> Task<void> {
    for (;;) {
      auto item = co_await rx.receive();
      if (!item) break;
      got.push_back(*item);
    }
  }, asio::detached);
  ctx.run();
  ASSERT_EQ(got.size(), 50u);
  for (int i = 0; i < 50; ++i) EXPECT_EQ(got[i], i);
}

TEST(Channel, MoveOnlyItems) {
  asio::io_context ctx;
  auto [tx, rx] = unbounded_channel<std::unique_ptr<int>>();
  ASSERT_TRUE(tx.send(std::make_unique<int>(4)));
  auto got = rx.try_receive();
  ASSERT_TRUE(got);
  EXPECT_EQ(**got, 4);
}

}  // namespace
}  // namespace platform::rt
