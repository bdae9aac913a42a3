/*
 * Tests the oneshot channel, a single-value sender and receiver pair made by oneshot<T>(). The
 * tests show that a value sent from a plain thread wakes a receiver waiting on a Runtime. Dropping
 * the sender or the receiver closes the other side, and only the first send is delivered.
 * try_receive tells empty apart from closed. A timed-out receive leaves the channel able to take
 * the value later.
 */
#include "platform/rt/oneshot.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <string>
#include <thread>

#include "platform/rt/runtime.hpp"
#include "platform/rt/timeout.hpp"
#include "run_for_test.hpp"

namespace platform::rt {
namespace {

using namespace std::chrono_literals;
using testing::run_for_test;

TEST(Oneshot, ValueSentFromAnotherThreadReachesTheWaitingReceiver) {
  Runtime rt(2);
  rt.start();
  auto [tx, rx] = oneshot<std::string>();
  auto pending = asio::co_spawn(rt.executor(), rx.receive(), asio::use_future);
  // The sender is moved into the thread, and the lambda is mutable so that send can be called on
  // its own copy.
  std::thread sender([tx = std::move(tx)]() mutable { EXPECT_TRUE(tx.send("reply")); });
  sender.join();
  ASSERT_EQ(pending.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(pending.get(), "reply");
}

TEST(Oneshot, SenderDroppedWithoutSendingClosesTheReceiver) {
  Runtime rt(2);
  rt.start();
  auto [tx, rx] = oneshot<int>();
  auto pending = asio::co_spawn(rt.executor(), rx.receive(), asio::use_future);
  // Confirms the receive is suspended before the sender is dropped.
  EXPECT_EQ(pending.wait_for(20ms), std::future_status::timeout);
  { auto gone = std::move(tx); }
  ASSERT_EQ(pending.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(pending.get(), std::unexpected(ChannelClosed{}));
}

TEST(Oneshot, SendToADroppedReceiverFails) {
  auto [tx, rx] = oneshot<int>();
  EXPECT_FALSE(tx.is_closed());
  { auto gone = std::move(rx); }
  EXPECT_TRUE(tx.is_closed());
  EXPECT_FALSE(tx.send(1));
}

TEST(Oneshot, OnlyTheFirstSendCounts) {
  asio::io_context ctx;
  auto [tx, rx] = oneshot<int>();
  EXPECT_TRUE(tx.send(1));
  // The second send fails, and 2 is never delivered.
  EXPECT_FALSE(tx.send(2));
  std::optional<std::expected<int, ChannelClosed>> first, second;
  asio::co_spawn(ctx, [&]() -> Task<void> {
    first = co_await rx.receive();
    // Once the one value has been taken, a further receive reports closed rather than waiting.
    second = co_await rx.receive();
  }, asio::detached);
  ctx.run();
  EXPECT_EQ(first, 1);
  EXPECT_EQ(second, std::unexpected(ChannelClosed{}));
}

TEST(Oneshot, TryReceiveTellsEmptyFromClosed) {
  auto [tx, rx] = oneshot<int>();
  EXPECT_EQ(rx.try_receive(), std::unexpected(TryReceiveError::empty));
  tx.send(3);
  EXPECT_EQ(rx.try_receive(), 3);
  // After the value is taken the channel counts as closed, not empty.
  EXPECT_EQ(rx.try_receive(), std::unexpected(TryReceiveError::closed));
}

TEST(Oneshot, ValueArrivingAfterATimedOutReceiveIsStillThere) {
  Runtime rt(2);
  rt.start();
  auto [tx, rx] = oneshot<int>();
  // The first receive gives up after 10ms with no value, but the channel stays usable.
  EXPECT_EQ(run_for_test(rt.executor(), with_timeout(10ms, rx.receive())), std::unexpected(TimedOut{}));
  tx.send(9);
  EXPECT_EQ(run_for_test(rt.executor(), rx.receive()), 9);
}

}  // namespace
}  // namespace platform::rt
