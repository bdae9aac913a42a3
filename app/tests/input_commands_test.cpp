// The input commands through a real shell App. An Android session writes to a loopback control
// connection whose far end the test reads; without one, input takes the iPhone's way.
#include <array>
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

constexpr const char* NO_BRIDGE = "Input control is not supported for this iOS session (no HID bridge detected)";
// The exact shell command that wake_screen sends; the fake adb rules below match on this text.
constexpr const char* SCREEN_QUERY = "dumpsys power | grep 'Display Power'";

// The two trailing arguments of the key message are fixed at 0 for every key built here.
core::ControlMessage key(const char* action, std::uint32_t code) { return core::build_key_message(action, code, 0, 0); }

class InputCommands : public ::testing::Test {
 protected:
  // The query limit leaves room for a slow start of the fake adb on a busy machine.
  explicit InputCommands(std::chrono::milliseconds screen_state_limit = 5s) {
    commands::Services services;
    // The short waits around key presses keep the tests fast, and 3 s is the idle threshold used
    // for the iPhone.
    services.input_timing = {.screen_state_limit = screen_state_limit,
                             .after_wake_key = 10ms,
                             .ios_idle_threshold = 3s,
                             .after_power_key = 10ms};
    app_ = command_test_app(std::move(services));
    page_ = std::make_unique<shell::testing::TestPage>(*app_);
  }

  AppState& state() { return app_->state<AppState>(); }

  // An Android session of the given size in the slot, its control connection ending at `phone_`.
  core::SharedControlSocket connect_phone(std::uint32_t width = 1080, std::uint32_t height = 2400) {
    // Port 0 lets the system pick a free loopback port.
    tcp::acceptor acceptor(phone_io_, tcp::endpoint(asio::ip::address_v4::loopback(), 0));
    // The client runs on the app's executor because it becomes the control connection of the
    // session.
    tcp::socket client(app_->executor());
    client.connect(acceptor.local_endpoint());
    // connect completes through the listen backlog before accept is called, so the two calls work
    // on one thread in this order.
    phone_ = std::make_unique<PhoneEnd>(acceptor.accept());
    auto control = std::make_shared<core::ControlSocket>(std::move(client));
    auto slot = state().android_session->try_lock();
    EXPECT_TRUE(slot);
    **slot = AndroidSession{"R58", control, rt::make_stop(), std::nullopt, ScreenSize{width, height}};
    return control;
  }

  void start_iphone_session() {
    auto slot = state().ios_session->try_lock();
    ASSERT_TRUE(slot);
    **slot = IosSession{.udid = "00008110-000A"};
  }

  Reply call(const std::string& name, json args = json::object()) {
    return reply_of(page_->call(*app_, name, std::move(args)));
  }

  void expect_ok(const std::string& name, json args = json::object()) {
    const auto reply = call(name, std::move(args));
    // A successful input command must also answer null, not just succeed.
    EXPECT_TRUE(reply.ok && reply.value.is_null()) << name << ": " << reply;
  }

  std::string error(const std::string& name, json args = json::object()) {
    const auto reply = call(name, std::move(args));
    EXPECT_FALSE(reply.ok) << name << ": " << reply;
    return reply.error;
  }

  // What the phone has received once `count` bytes are there (or 5 s passed), and nothing more.
  core::ControlMessage received(std::size_t count) {
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (phone_->bytes().size() < count && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(5ms);
    // The extra 20 ms lets any bytes beyond `count` arrive, so a comparison also catches messages
    // that should not have been sent.
    std::this_thread::sleep_for(20ms);
    return phone_->bytes();
  }

  // The calls have all answered, so anything they sent is on its way already.
  bool nothing_received() {
    // The 50 ms pause gives any write already under way time to reach the phone end before the
    // check.
    std::this_thread::sleep_for(50ms);
    return phone_->bytes().empty();
  }

  // Declared first so it is destroyed last: members are destroyed in reverse order, so phone_,
  // whose socket belongs to this context, goes before it.
  asio::io_context phone_io_;
  std::unique_ptr<shell::App> app_;
  std::unique_ptr<shell::testing::TestPage> page_;
  std::unique_ptr<PhoneEnd> phone_;
};

// Android -----------------------------------------------------------------------------------------

TEST_F(InputCommands, TouchTurnsViewFractionsIntoPixels) {
  connect_phone(1080, 2400);
  expect_ok("send_touch", {{"action", "down"}, {"x", 0.5}, {"y", 0.25}});
  // x 0.5 × 1080 = 540 and y 0.25 × 2400 = 600, packed with the screen size into one 32-byte
  // message.
  const core::ControlMessage first = {0x02, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x02,
                                      0x1C, 0x00, 0x00, 0x02, 0x58, 0x04, 0x38, 0x09, 0x60, 0xFF, 0xFF, 0x00, 0x00,
                                      0x00, 0x01, 0x00, 0x00, 0x00, 0x01};
  EXPECT_EQ(received(32), first);

  // Below 0 clamps to 0; above 1 is not clamped to the screen; any action text goes through.
  expect_ok("send_touch", {{"action", "move"}, {"x", -0.2}, {"y", 1.5}});
  expect_ok("send_touch", {{"action", "tap"}, {"x", 1}, {"y", 0}});
  // -0.2 becomes 0, 1.5 × 2400 = 3600 is kept, and x 1 gives 1080; three 32-byte messages make 96
  // bytes.
  EXPECT_EQ(received(96), join({first, core::build_touch_message("move", 0, 3600, 1080, 2400),
                                core::build_touch_message("tap", 1080, 0, 1080, 2400)}));
}

TEST_F(InputCommands, SizeFieldsKeepTheLow16Bits) {
  // The position 0.5 × 70000 = 35000 keeps its full value, while the width field keeps only 70000
  // − 65536 = 4464.
  connect_phone(70000, 100);
  expect_ok("send_touch", {{"action", "up"}, {"x", 0.5}, {"y", 0.5}});
  EXPECT_EQ(received(32), core::build_touch_message("up", 35000, 50, 4464, 100));
}

TEST_F(InputCommands, ScrollStepsBecomeClampedAmounts) {
  connect_phone(1080, 1920);
  // Each scroll step is 120, so dy 1 gives 120 and dx −0.5 gives −60.
  expect_ok("send_scroll", {{"x", 0.5}, {"y", 0.5}, {"dx", 0}, {"dy", 1}});
  expect_ok("send_scroll", {{"x", 0.5}, {"y", 0.5}, {"dx", -0.5}, {"dy", -1}});
  // −1000 × 120 clamps to −32768 and 300 × 120 = 36000 clamps to 32767; the three 21-byte messages
  // make 63 bytes.
  expect_ok("send_scroll", {{"x", 0}, {"y", 0}, {"dx", -1000}, {"dy", 300}});
  EXPECT_EQ(received(63), join({core::build_scroll_message(540, 960, 1080, 1920, 0, 120),
                                core::build_scroll_message(540, 960, 1080, 1920, -60, -120),
                                core::build_scroll_message(0, 0, 1080, 1920, -32768, 32767)}));
}

TEST_F(InputCommands, KeysGoOutWithTheirActionAsGiven) {
  connect_phone();
  // Four 14-byte key messages make 56 bytes, whatever the action text is.
  for (const char* action : {"down", "up", "move", "press"}) expect_ok("send_key", {{"keycode", 66}, {"action", action}});
  EXPECT_EQ(received(56), join({key("down", 66), key("up", 66), key("move", 66), key("press", 66)}));
  // Key messages are 14 bytes each, so 1 + 14 is the second byte of the second message.
  EXPECT_EQ(received(56)[1 + 14], 1);  // "up"
  EXPECT_EQ(received(56)[1 + 28], 2);  // "move"
}

TEST_F(InputCommands, TextWithEnterIsAWholeKeyPress) {
  connect_phone();
  expect_ok("send_text", {{"text", "hi"}, {"enter", true}});
  // A text message is a 5-byte header plus the text's bytes (7 for "hi"), followed by a down and
  // an up of keycode 66, 14 bytes each.
  EXPECT_EQ(received(7 + 28), join({core::build_text_message("hi"), key("down", 66), key("up", 66)}));
}

TEST_F(InputCommands, EmptyTextSendsOnlyWhatIsAskedFor) {
  connect_phone();
  expect_ok("send_text", {{"text", ""}});
  // An enter or method given as null counts as not given.
  expect_ok("send_text", {{"text", ""}, {"enter", nullptr}, {"method", nullptr}});
  EXPECT_TRUE(nothing_received());
  expect_ok("send_text", {{"text", ""}, {"enter", true}});
  // An empty text with enter sends only the key press, with no empty text message before it.
  EXPECT_EQ(received(28), join({key("down", 66), key("up", 66)}));
}

TEST_F(InputCommands, TextMethodIsCheckedEvenOnAndroid) {
  connect_phone();
  // The method is matched after trimming and without regard to case; on Android the text still
  // goes out as a plain text message.
  expect_ok("send_text", {{"text", "caf\xC3\xA9"}, {"method", " CLIPBOARD"}});
  EXPECT_EQ(error("send_text", {{"text", "x"}, {"method", "voice"}}),
            "unknown input method \"voice\" (expected \"clipboard\" or \"kestrova\")");
  // "café" is 5 UTF-8 bytes, so 5 + 5 + 14 − 5 = 19 bytes; the refused "voice" call sent nothing.
  EXPECT_EQ(received(14 + 5), core::build_text_message("caf\xC3\xA9"));
}

TEST_F(InputCommands, ButtonsArePressedAndReleased) {
  connect_phone();
  // home is keycode 3 and recents 187; unlike the method, the button name is case-sensitive, so
  // "Home" is refused.
  expect_ok("press_button", {{"button", "home"}});
  expect_ok("press_button", {{"button", "recents"}});
  EXPECT_EQ(error("press_button", {{"button", "Home"}}), "Unknown button: Home");
  EXPECT_EQ(received(56), join({key("down", 3), key("up", 3), key("down", 187), key("up", 187)}));
}

TEST_F(InputCommands, RotateAndResize) {
  connect_phone(1080, 2400);
  expect_ok("rotate_device");
  expect_ok("update_screen_size", {{"width", 2400}, {"height", 1080}});
  expect_ok("send_touch", {{"action", "down"}, {"x", 0.5}, {"y", 0.5}});
  // Rotation is a single byte; after the resize, the middle of the view is 1200, 540, for 1 + 32 =
  // 33 bytes.
  EXPECT_EQ(received(33), join({{0x0B}, core::build_touch_message("down", 1200, 540, 2400, 1080)}));
}

TEST_F(InputCommands, AFailedWriteAnswersTheSystemsText) {
  auto control = connect_phone();
  {
    // Shutting down the sending half makes the next write fail, and the command passes on the
    // system's error text.
    auto socket = control->try_lock();
    ASSERT_TRUE(socket);
    (*socket)->shutdown(tcp::socket::shutdown_send);
  }
  EXPECT_EQ(error("send_key", {{"keycode", 3}, {"action", "down"}}), "Broken pipe");
  // The session stays, and so does its slot.
  expect_ok("update_screen_size", {{"width", 1}, {"height", 1}});
}

TEST_F(InputCommands, WakeScreenLeavesAScreenThatIsOn) {
  const auto& fake = process_fake_adb();
  // With the screen reported on, no wake key is sent, and the status query is the last adb call
  // made.
  fake.set_scenario({{"rules", {fakes::rule({"-s", "R58", "shell", SCREEN_QUERY},
                                            {{"stdout", "Display Power: state=ON\n"}})}}});
  connect_phone();
  expect_ok("wake_screen");
  EXPECT_TRUE(nothing_received());
  ASSERT_FALSE(fake.calls().empty());
  EXPECT_EQ(fake.calls().back(), (std::vector<std::string>{"-s", "R58", "shell", SCREEN_QUERY}));
}

TEST_F(InputCommands, WakeScreenPressesWakeUpWhenTheScreenIsOff) {
  // An OFF report and an empty output both lead to a press of keycode 224; each round starts a new
  // session and a new phone end.
  for (const char* report : {"Display Power: state=OFF\n", ""}) {
    process_fake_adb().set_scenario({{"rules", {fakes::rule({"-s", "R58", "shell", SCREEN_QUERY}, {{"stdout", report}})}}});
    connect_phone();
    expect_ok("wake_screen");
    EXPECT_EQ(received(28), join({key("down", 224), key("up", 224)})) << report;
  }
}

// A query that never ends is stopped after its time limit; the command carries on as when the
// wait fails, and the session slot is free again.
class ShortScreenQuery : public InputCommands {
 protected:
  ShortScreenQuery() : InputCommands(500ms) {}
};

TEST_F(ShortScreenQuery, WakeScreenStopsAQueryThatHangs) {
  // The fake takes 60 s to answer, well past the 500 ms limit.
  process_fake_adb().set_scenario(
      {{"rules", {fakes::rule({"-s", "R58", "shell", SCREEN_QUERY}, {{"sleep", 60}, {"stdout", "state=OFF"}})}}});
  connect_phone();
  expect_ok("wake_screen");
  EXPECT_TRUE(nothing_received());
  // This succeeds only because the session slot was released after the query was stopped.
  expect_ok("update_screen_size", {{"width", 1}, {"height", 1}});
}

// iPhone and no session ------------------------------------------------------------------------

TEST_F(InputCommands, WithoutAnySessionTheLineIsBuiltBeforeRouting) {
  // With no session, input is first converted for the iPhone, so these conversion errors win over
  // "Not connected": "tap", keycode 62 and "Home" are refused here, although Android accepts
  // "tap".
  EXPECT_EQ(error("send_touch", {{"action", "tap"}, {"x", 0.5}, {"y", 0.5}}), "unknown touch action: tap");
  EXPECT_EQ(error("send_key", {{"keycode", 62}, {"action", "down"}}), "no HID key mapping for Android keycode 62");
  EXPECT_EQ(error("press_button", {{"button", "Home"}}), "unknown button: Home");

  // Input that converts fine then fails because there is no session.
  EXPECT_EQ(error("send_touch", {{"action", "down"}, {"x", 0.5}, {"y", 0.5}}), "Not connected");
  EXPECT_EQ(error("send_scroll", {{"x", 0}, {"y", 0}, {"dx", 0}, {"dy", 1}}), "Not connected");
  EXPECT_EQ(error("send_key", {{"keycode", 66}, {"action", "up"}}), "Not connected");
  EXPECT_EQ(error("press_button", {{"button", "recents"}}), "Not connected");
  EXPECT_EQ(error("send_text", {{"text", "hello"}}), "Not connected");

  // Rotation gives the iOS refusal even when no session exists.
  EXPECT_EQ(error("rotate_device"), "Rotation is not supported for iOS devices");
  EXPECT_EQ(error("update_screen_size", {{"width", 1}, {"height", 1}}), "Not connected");
  // wake_screen succeeds even without a session.
  expect_ok("wake_screen");
}

TEST_F(InputCommands, AnIphoneWithoutInputPathsRefusesInput) {
  start_iphone_session();
  EXPECT_EQ(error("send_touch", {{"action", "down"}, {"x", 0.5}, {"y", 0.5}}), NO_BRIDGE);
  EXPECT_EQ(error("press_button", {{"button", "power"}}), NO_BRIDGE);
  EXPECT_EQ(error("press_button", {{"button", "recents"}}), NO_BRIDGE);
  EXPECT_EQ(error("send_text", {{"text", "hello"}, {"enter", true}}), NO_BRIDGE);
  EXPECT_EQ(error("rotate_device"), "Rotation is not supported for iOS devices");
  // Resizing works only for an Android session, so an iPhone session still gets "Not connected".
  EXPECT_EQ(error("update_screen_size", {{"width", 1}, {"height", 1}}), "Not connected");
  expect_ok("wake_screen");
}

TEST_F(InputCommands, NonAsciiTextOnAnIphoneNeedsARoute) {
  start_iphone_session();
  const std::string no_route =
      "cannot type non-ASCII text: the clipboard method needs the USB tunnel (iOS 17+) and Kestrova is not configured";
  EXPECT_EQ(error("send_text", {{"text", "caf\xC3\xA9"}}), no_route);
  // A configured keyboard app that cannot be reached leaves the same choice as none.
  state().kestrova_client->set(ombrisk::ios::KestrovaClient("127.0.0.1", 0, std::nullopt));
  EXPECT_EQ(error("send_text", {{"text", "caf\xC3\xA9"}, {"method", "kestrova"}}), no_route);
  // With the unicode default on, even empty text needs a route, and it fails with the fuller
  // message.
  state().unicode_text_default->set(true);
  EXPECT_EQ(error("send_text", {{"text", ""}}),
            "no input available: no USB tunnel, no Bluetooth bridge, no Kestrova. If the device was just connected, "
            "give it a moment and retry");
}

}  // namespace
}  // namespace morvantel::testing
