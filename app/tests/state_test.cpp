/*
 * Tests the shared application state that new_app_state builds: the starting value of each slot,
 * that copies of the state point at the same slots, that a session slot held by a coroutine makes
 * try_lock from another thread fail at once, and that a frame reply reaches only the waiter
 * registered under its id. The lock test runs its coroutines on a two-thread runtime, which is
 * started before anything is spawned and is stopped and joined at the end.
 */
#include "state.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <future>
#include <thread>

#include "platform/rt/runtime.hpp"

using namespace morvantel;
namespace asio = boost::asio;

TEST(AppState, FreshStateIsEmpty) {
  auto state = new_app_state();
  // The first dereference goes through the try_lock result and the second through the guard, so
  // the check is on the slot's own value, which starts empty.
  EXPECT_FALSE(**state.android_session->try_lock());
  EXPECT_FALSE(**state.ios_session->try_lock());
  {
    auto mcp = state.mcp_server->try_lock();
    ASSERT_TRUE(mcp);
    EXPECT_FALSE((*mcp)->stop);
    // A fresh MCP server slot is unlocked, has no stop token set and uses port 7070.
    EXPECT_EQ((*mcp)->port, 7070);
  }
  EXPECT_FALSE(state.kestrova_client->get());
  EXPECT_FALSE(state.kestrova_forward->get());
  // The pending table is reached only through with(), which passes the table to the lambda and
  // returns the lambda's result.
  EXPECT_TRUE(state.pending_frame_requests.pending->with([](auto& t) { return t.empty(); }));
  EXPECT_FALSE(state.pending_frame_requests.emit_mcp_frame_request);
  EXPECT_FALSE(state.unicode_text_default->get());
}

TEST(AppState, CopiesShareTheSameSlots) {
  auto state = new_app_state();
  auto copy = state;
  // Setting the value through the copy must show up in the original, so the copy holds the same
  // slots rather than duplicates of them.
  copy.unicode_text_default->set(true);
  EXPECT_TRUE(state.unicode_text_default->get());
  // Equal pointers: both states refer to one session slot.
  EXPECT_EQ(copy.android_session, state.android_session);
  EXPECT_EQ(copy.pending_frame_requests.pending, state.pending_frame_requests.pending);
}

// While a task holds a session slot (a connect in progress), a try-lock from another thread
// answers at once with nothing instead of waiting; once it lets go, the value is there.
TEST(AppState, TryLockFailsWhileATaskHoldsTheSlot) {
  auto state = new_app_state();
  platform::rt::Runtime runtime{2};
  runtime.start();

  // Runs the same scenario for the Android slot and then for the iOS slot.
  for (bool android : {true, false}) {
    std::promise<void> locked, release;
    // A shared future lets the coroutine block on the release signal while the promise stays with
    // the test thread.
    auto released = release.get_future().share();
    auto hold = [&]() -> asio::awaitable<void> {
      if (android) {
        auto slot = co_await state.android_session->lock();
        *slot = AndroidSession{.serial = "emulator-5554"};
        locked.set_value();
        // Blocks this worker thread while slot is still in scope, so the lock stays held until the
        // test thread calls release.set_value().
        released.wait();
      } else {
        auto slot = co_await state.ios_session->lock();
        *slot = IosSession{.udid = "00008110-000A"};
        locked.set_value();
        released.wait();
      }
    };
    auto done = asio::co_spawn(runtime.executor(), hold(), asio::use_future);
    // Waits until the coroutine holds the lock; without this the try_lock below could run first
    // and succeed.
    locked.get_future().wait();

    if (android) EXPECT_FALSE(state.android_session->try_lock());
    else EXPECT_FALSE(state.ios_session->try_lock());
    release.set_value();
    // Waits for the coroutine to finish, which drops its guard, and rethrows anything it threw.
    done.get();

    if (android) {
      auto slot = state.android_session->try_lock();
      ASSERT_TRUE(slot);
      // Three dereferences: the try_lock result, the guard, then the stored session.
      EXPECT_EQ((**slot)->serial, "emulator-5554");
    } else {
      auto slot = state.ios_session->try_lock();
      ASSERT_TRUE(slot);
      EXPECT_EQ((**slot)->udid, "00008110-000A");
    }
  }
  runtime.stop();
  runtime.join();
}

TEST(AppState, FrameReplyReachesItsWaiterOnly) {
  auto state = new_app_state();
  auto& requests = *state.pending_frame_requests.pending;
  auto [tx1, rx1] = platform::rt::oneshot<FrameReply>();
  auto [tx2, rx2] = platform::rt::oneshot<FrameReply>();
  requests.with([&](auto& t) {
    t.emplace(1, std::move(tx1));
    t.emplace(2, std::move(tx2));
  });

  // An id with no waiter changes nothing: both entries stay and neither receiver gets a value.
  ombrisk::mcp::complete_frame_request(requests, 99, std::string("ignored"));
  EXPECT_EQ(requests.with([](auto& t) { return t.size(); }), 2u);
  EXPECT_EQ(rx1.try_receive().error(), platform::rt::TryReceiveError::empty);
  EXPECT_EQ(rx2.try_receive().error(), platform::rt::TryReceiveError::empty);

  // A matching id removes that entry and sends the reply to its receiver only.
  ombrisk::mcp::complete_frame_request(requests, 2, std::string("iVBORw0KGgo="));
  EXPECT_EQ(requests.with([](auto& t) { return t.size(); }), 1u);
  EXPECT_EQ(rx2.try_receive().value(), FrameReply("iVBORw0KGgo="));

  // nullopt reaches the waiter as a default-constructed FrameReply.
  ombrisk::mcp::complete_frame_request(requests, 1, std::nullopt);
  EXPECT_EQ(rx1.try_receive().value(), FrameReply());
  ombrisk::mcp::complete_frame_request(requests, 1, std::string("late"));  // answered already: nothing happens
  EXPECT_TRUE(requests.with([](auto& t) { return t.empty(); }));
}
