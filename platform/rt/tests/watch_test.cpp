/*
 * Tests the watch channel, where a sender holds one current value and receivers read it with get()
 * or wait for a newer one with changed(). Copied receivers each wake on a send. A send made before
 * the wait still counts, and only the latest value is kept. Dropping the sender closes pending
 * waits but leaves the value readable. A timed-out wait leaves the change unseen.
 */
#include "platform/rt/watch.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <optional>
#include <string>

#include "platform/rt/runtime.hpp"
#include "platform/rt/timeout.hpp"
#include "run_for_test.hpp"

namespace platform::rt {
namespace {

using namespace std::chrono_literals;
using testing::run_for_test;

TEST(Watch, ReceiversSeeTheCurrentValueAndWaitForTheNext) {
  Runtime rt(2);
  rt.start();
  auto [tx, rx] = watch<std::optional<std::string>>(std::nullopt);
  auto joiner = rx;
  EXPECT_EQ(rx.get(), std::nullopt);
  auto first = asio::co_spawn(rt.executor(), rx.changed(), asio::use_future);
  auto second = asio::co_spawn(rt.executor(), joiner.changed(), asio::use_future);
  // The wait stays pending while nothing has been sent since the receiver last looked.
  EXPECT_EQ(first.wait_for(20ms), std::future_status::timeout);
  EXPECT_TRUE(tx.send("png"));
  ASSERT_EQ(first.wait_for(10s), std::future_status::ready);
  ASSERT_EQ(second.wait_for(10s), std::future_status::ready);
  EXPECT_TRUE(first.get());
  EXPECT_TRUE(second.get());
  EXPECT_EQ(joiner.get(), "png");
  EXPECT_FALSE(joiner.has_changed());
}

TEST(Watch, AChangeMadeBeforeTheWaitIsNotMissed) {
  asio::io_context ctx;
  auto [tx, rx] = watch<int>(0);
  tx.send(1);
  tx.send(2);  // only the latest is kept
  std::optional<std::expected<void, ChannelClosed>> r;
  asio::co_spawn(ctx, [&]() -> Task<void> { r = co_await rx.changed(); }, asio::detached);
  // run() returns because changed() completes at once on the already pending change.
  ctx.run();
  EXPECT_TRUE(r && *r);
  EXPECT_EQ(rx.get(), 2);
}

TEST(Watch, SenderGoneClosesWaitersOnceNothingIsLeftToSee) {
  Runtime rt(2);
  rt.start();
  auto [tx, rx] = watch<int>(0);
  auto pending = asio::co_spawn(rt.executor(), rx.changed(), asio::use_future);
  { auto gone = std::move(tx); }
  ASSERT_EQ(pending.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(pending.get(), std::unexpected(ChannelClosed{}));
  EXPECT_EQ(rx.get(), 0) << "the last value stays readable";
}

TEST(Watch, SendWithNoReceiverLeftIsReported) {
  auto [tx, rx] = watch<int>(0);
  auto late = tx.subscribe();
  { auto gone = std::move(rx); }
  // The receiver from subscribe() still counts, so this send reports true.
  EXPECT_TRUE(tx.send(1));
  { auto gone = std::move(late); }
  EXPECT_FALSE(tx.send(2));
  // The value is stored even though send() reported that no receiver is left.
  EXPECT_EQ(tx.get(), 2);
}

TEST(Watch, ATimedOutWaitLeavesTheChangeUnseen) {
  Runtime rt(2);
  rt.start();
  auto [tx, rx] = watch<int>(0);
  EXPECT_EQ(run_for_test(rt.executor(), with_timeout(10ms, rx.changed())), std::unexpected(TimedOut{}));
  tx.send(5);
  EXPECT_TRUE(rx.has_changed());
  EXPECT_TRUE(run_for_test(rt.executor(), with_timeout(5s, rx.changed())));
  EXPECT_FALSE(rx.has_changed());
}

}  // namespace
}  // namespace platform::rt
