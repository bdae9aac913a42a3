// play_macro through a real shell App whose Android session writes to a loopback control
// connection; the test reads the phone's end.
#include <chrono>
#include <mutex>
#include <thread>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "../../tests/fakes/adb/fake_adb.hpp"
#include "app_test_support.hpp"
#include "commands_test_support.hpp"
#include "ombrisk/core/control.hpp"
#include "state.hpp"

namespace morvantel::testing {
namespace {

namespace asio = boost::asio;
namespace core = ombrisk::core;
namespace shell = platform::shell;
using asio::ip::tcp;
using json = nlohmann::ordered_json;
using namespace std::chrono_literals;

// play_macro answers with this text when no session can take input, and the tests also check that
// other failures answer with something else.
constexpr const char* NO_INPUT = "Input control is not supported for this iOS session (no HID bridge detected)";

// Each test gets a fresh App and page, and the phone's end of the control connection lives on
// phone_io_, apart from the app's executor.
class MacroPlayback : public ::testing::Test {
 protected:
  MacroPlayback() {
    app_ = command_test_app();
    page_ = std::make_unique<shell::testing::TestPage>(*app_);
  }

  AppState& state() { return app_->state<AppState>(); }

  // Puts an Android session of 1080 x 1920 in the slot, its control connection ending at `phone_`.
  core::SharedControlSocket connect_phone() {
    // Port 0 lets the system pick a free loopback port, and the client connects to it before the
    // accept.
    tcp::acceptor acceptor(phone_io_, tcp::endpoint(asio::ip::address_v4::loopback(), 0));
    tcp::socket client(app_->executor());
    client.connect(acceptor.local_endpoint());
    phone_ = std::make_unique<PhoneEnd>(acceptor.accept());
    auto control = std::make_shared<core::ControlSocket>(std::move(client));
    // try_lock succeeds only while the slot is free. The 1080 x 1920 size makes a touch at 0.5,
    // 0.5 land on 540, 960 in the expected messages.
    auto slot = state().android_session->try_lock();
    EXPECT_TRUE(slot);
    **slot = AndroidSession{"R58", control, rt::make_stop(), std::nullopt, ScreenSize{1080, 1920}};
    return control;
  }

  Reply call(const std::string& name, json args) {
    const auto item = page_->call(*app_, name, std::move(args));
    return reply_of(item);
  }

  // Sends the calls one right after the other; answers the replies in the order they came.
  std::vector<std::pair<std::uint64_t, Reply>> call_together(const std::vector<std::pair<std::string, json>>& calls) {
    // Callbacks start at 1000, so only these calls' replies are collected below and no earlier
    // reply on the page is counted.
    std::uint64_t callback = 1000;
    for (const auto& [name, args] : calls) {
      app_->receive(page_->page, json{{"cmd", name}, {"callback", callback++}, {"args", args}}.dump());
      std::this_thread::sleep_for(20ms);  // the first call takes the slot before the next arrives
    }
    std::vector<std::pair<std::uint64_t, Reply>> replies;
    // Each pass waits for at least one item past those already seen. If the wait brings nothing
    // new, the loop gives up and returns fewer replies than calls, which the tests' size checks
    // catch.
    for (std::size_t seen = 0; replies.size() < calls.size();) {
      const auto items = page_->wait_items(seen + 1);  // up to 10 s for one more item
      if (items.size() <= seen) break;
      for (; seen < items.size(); ++seen)
        if (items[seen]["t"] == "reply" && items[seen]["callback"].get<std::uint64_t>() >= 1000)
          replies.emplace_back(items[seen]["callback"].get<std::uint64_t>(), reply_of(items[seen]));
    }
    return replies;
  }

  // Waits until the phone has `count` bytes (or 5 s) and answers them.
  core::ControlMessage received(std::size_t count) {
    // Polls every 5 ms for up to 5 s. The extra 20 ms lets surplus bytes arrive, so an exact
    // comparison also catches messages beyond the expected ones.
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (phone_->bytes().size() < count && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(5ms);
    std::this_thread::sleep_for(20ms);  // and nothing more
    return phone_->bytes();
  }

  asio::io_context phone_io_;
  std::unique_ptr<shell::App> app_;
  std::unique_ptr<shell::testing::TestPage> page_;
  std::unique_ptr<PhoneEnd> phone_;
};

json touch(std::uint64_t at, const char* action) {
  return {{"timestamp_ms", at}, {"event", {{"type", "touch"}, {"action", action}, {"x", 0.5}, {"y", 0.5}}}};
}
json key(std::uint64_t at, std::uint32_t code) {
  return {{"timestamp_ms", at}, {"event", {{"type", "key"}, {"keycode", code}, {"action", "down"}}}};
}

// Even an empty event list is refused, so the input check runs before the events are looked at.
TEST_F(MacroPlayback, WithoutAnySessionNoPhoneTakesInput) {
  EXPECT_EQ(call("play_macro", {{"events", json::array()}}).error, NO_INPUT);
  EXPECT_EQ(call("play_macro", {{"events", {touch(0, "down")}}}).error, NO_INPUT);
}

TEST_F(MacroPlayback, AnIphoneWithoutInputIsRefused) {
  {
    auto slot = state().ios_session->try_lock();
    ASSERT_TRUE(slot);
    **slot = IosSession{"00008110-TEST"};
  }
  EXPECT_EQ(call("play_macro", {{"events", {touch(0, "down")}}}).error, NO_INPUT);
}

// A type spelled "Touch" and a missing events key are both refused with an error other than the
// no-input one, and the phone receives no byte.
TEST_F(MacroPlayback, MalformedEventsAreRefusedBeforeAnythingPlays) {
  connect_phone();
  const auto reply = call("play_macro", {{"events", {{{"timestamp_ms", 0}, {"event", {{"type", "Touch"}}}}}}});
  EXPECT_FALSE(reply.ok);
  EXPECT_NE(reply.error, NO_INPUT);
  EXPECT_FALSE(call("play_macro", json::object()).ok);
  EXPECT_TRUE(received(0).empty());
}

// With both sessions set, the Android one takes the events, and an empty list answers null. The
// expected stream holds only the two touches and the key: the button event adds no bytes while the
// reply stays ok.
TEST_F(MacroPlayback, AndroidSessionWinsAndPlaysEveryEvent) {
  connect_phone();
  {
    auto slot = state().ios_session->try_lock();
    **slot = IosSession{"00008110-TEST"};
  }
  EXPECT_TRUE(call("play_macro", {{"events", json::array()}}).value.is_null());
  const json events = {touch(0, "down"), touch(30, "up"),
                       {{"timestamp_ms", 30}, {"event", {{"type", "button"}, {"button", "Home"}}}}, key(40, 66)};
  const auto reply = call("play_macro", {{"events", events}});
  ASSERT_TRUE(reply.ok) << reply;
  EXPECT_TRUE(reply.value.is_null());
  EXPECT_EQ(received(2 * core::CONTROL_TOUCH_SIZE + core::CONTROL_KEY_SIZE),
            join({core::build_touch_message("down", 540, 960, 1080, 1920),
                  core::build_touch_message("up", 540, 960, 1080, 1920), core::build_key_message("down", 66, 0, 0)}));
}

// The first macro's second key is due at 300 ms. Keys arriving as 1, 2, 3 show that the second
// macro did not start until the first had finished.
TEST_F(MacroPlayback, ASecondPlaybackWaitsForTheFirst) {
  connect_phone();
  // The second macro's key would come at once; it must come after the first macro's last key.
  const auto replies = call_together({{"play_macro", {{"events", {key(0, 1), key(300, 2)}}}},
                                      {"play_macro", {{"events", {key(0, 3)}}}}});
  ASSERT_EQ(replies.size(), 2u);
  EXPECT_TRUE(replies[0].second.ok && replies[1].second.ok);
  EXPECT_EQ(received(3 * core::CONTROL_KEY_SIZE),
            join({core::build_key_message("down", 1, 0, 0), core::build_key_message("down", 2, 0, 0),
                  core::build_key_message("down", 3, 0, 0)}));
}

// Callback 1000 is the playback and 1001 the disconnect. The playback's reply must come first,
// both touches must reach the phone, and the slot is empty afterwards.
TEST_F(MacroPlayback, DisconnectWaitsUntilPlaybackEnds) {
  process_fake_adb();  // disconnect_device runs adb
  connect_phone();
  const auto replies =
      call_together({{"play_macro", {{"events", {touch(0, "down"), touch(300, "up")}}}}, {"disconnect_device", {}}});
  ASSERT_EQ(replies.size(), 2u);
  EXPECT_EQ(replies[0].first, 1000u) << "the disconnect answered before the playback ended";
  EXPECT_TRUE(replies[0].second.ok) << replies[0].second;
  EXPECT_EQ(received(2 * core::CONTROL_TOUCH_SIZE).size(), 2 * core::CONTROL_TOUCH_SIZE);
  auto slot = state().android_session->try_lock();
  ASSERT_TRUE(slot);
  EXPECT_FALSE((*slot)->has_value());
}

// Closing the sending side of the app's socket makes the key writes fail. The command must answer
// with that write error, not the no-input text.
TEST_F(MacroPlayback, AWriteErrorIsTheCommandsError) {
  auto control = connect_phone();
  {
    auto socket = control->try_lock();
    ASSERT_TRUE(socket);
    (*socket)->shutdown(tcp::socket::shutdown_send);
  }
  const auto reply = call("play_macro", {{"events", {key(0, 3), key(0, 4)}}});
  EXPECT_FALSE(reply.ok);
  EXPECT_FALSE(reply.error.empty());
  EXPECT_NE(reply.error, NO_INPUT);
}

}  // namespace
}  // namespace morvantel::testing
