// The page's control of the in-process MCP server, the frame-request round trip and the host
// callbacks, against a real shell App and real servers on loopback ports.
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/use_future.hpp>
#include <thread>

#include "commands_test_support.hpp"
#include "mcp/host_callbacks.hpp"
#include "state.hpp"

namespace morvantel {
namespace {

namespace shell = platform::shell;
namespace asio = boost::asio;
using json = nlohmann::ordered_json;
using namespace std::chrono_literals;

// Each test gets a fresh App and page, and the destructor stops the server so none outlives its
// test.
class McpControl : public ::testing::Test {
 protected:
  McpControl() {
    app_ = testing::command_test_app();
    page_ = std::make_unique<shell::testing::TestPage>(*app_);
  }
  ~McpControl() override { call("stop_mcp_server"); }

  json call(const std::string& name, json args = json::object()) {
    return page_->call(*app_, name, std::move(args));
  }
  // Calls the command, expects ok and returns its value, or null when the reply has none.
  json value(const std::string& name, json args = json::object()) {
    auto reply = call(name, std::move(args));
    EXPECT_EQ(reply.value("ok", false), true) << name << ": " << reply.dump();
    return reply.value("value", json());
  }
  AppState& state() { return app_->state<AppState>(); }
  // Reads the port kept in the server slot.
  std::uint16_t slot_port() { return (*state().mcp_server->try_lock())->port; }

  // Polls the status until it answers `expected` or 10 s pass.
  bool status_becomes(bool expected) {
    for (auto until = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < until;) {
      if (value("get_mcp_status") == json(expected)) return true;
      std::this_thread::sleep_for(20ms);
    }
    return false;
  }

  std::unique_ptr<shell::App> app_;
  std::unique_ptr<shell::testing::TestPage> page_;
};

// Binds port 0 so the system picks a free port, and releases it when the acceptor is destroyed on
// return.
std::uint16_t free_port() {
  asio::io_context io;
  asio::ip::tcp::acceptor probe(io, {asio::ip::address_v4::loopback(), 0});
  return probe.local_endpoint().port();
}

// A loopback connect that succeeds means something listens on that port.
bool listening(std::uint16_t port) {
  asio::io_context io;
  asio::ip::tcp::socket socket(io);
  boost::system::error_code ec;
  socket.connect({asio::ip::address_v4::loopback(), port}, ec);
  return !ec;
}

// A second start while one runs answers null but keeps the first port, so only the first port ever
// listens.
TEST_F(McpControl, StartTwiceKeepsTheFirstServerAndStopEndsIt) {
  EXPECT_EQ(value("get_mcp_status"), false);
  const auto first = free_port(), second = free_port();
  EXPECT_EQ(value("start_mcp_server", {{"port", first}}), nullptr);
  EXPECT_EQ(value("start_mcp_server", {{"port", second}}), nullptr);
  EXPECT_EQ(value("get_mcp_status"), true);
  EXPECT_EQ(slot_port(), first);

  bool up = false;
  // The start answers before the listener is sure to be up, so this polls up to 500 times at 10
  // ms, about 5 s.
  for (int i = 0; i < 500 && !up; ++i, std::this_thread::sleep_for(10ms)) up = listening(first);
  EXPECT_TRUE(up);
  EXPECT_FALSE(listening(second));

  EXPECT_EQ(value("stop_mcp_server"), nullptr);
  EXPECT_EQ(value("get_mcp_status"), false);
  EXPECT_EQ(slot_port(), first);  // a stop leaves the port
  EXPECT_EQ(value("stop_mcp_server"), nullptr);  // a stop with none is a no-op
}

// The holder keeps the port bound for the whole test, so the server's bind fails. The start still
// answers null, and the status drops back to false.
TEST_F(McpControl, AServerThatCannotBindLeavesTheSlotIdle) {
  asio::io_context io;
  asio::ip::tcp::acceptor holder(io, {asio::ip::address_v4::loopback(), 0});
  const auto taken = holder.local_endpoint().port();

  EXPECT_EQ(value("start_mcp_server", {{"port", taken}}), nullptr);
  EXPECT_TRUE(status_becomes(false));

  // The next start tries again and runs.
  const auto port = free_port();
  EXPECT_EQ(value("start_mcp_server", {{"port", port}}), nullptr);
  EXPECT_EQ(value("get_mcp_status"), true);
  EXPECT_EQ(slot_port(), port);
}

// Ports must be integers in 0..65535, so -1, 65536, a string and 70.5 are refused. A negative
// frame id and non-string data are refused too, and because no body ran, the status stays false.
TEST_F(McpControl, ArgumentsAreCheckedBeforeTheBody) {
  for (const json& port : {json(-1), json(65536), json("7070"), json(70.5)}) {
    auto reply = call("start_mcp_server", {{"port", port}});
    EXPECT_EQ(reply.value("ok", true), false) << port;
  }
  EXPECT_EQ(call("mcp_frame_reply", {{"id", -1}}).value("ok", true), false);
  EXPECT_EQ(call("mcp_frame_reply", {{"id", 1}, {"data", 5}}).value("ok", true), false);
  EXPECT_EQ(value("get_mcp_status"), false);
}

// request_frame runs on its own io_context and thread and emits the event whose payload is the
// request id. It completes when the page replies with that id.
TEST_F(McpControl, FrameRequestIsAnsweredByThePageOrTimesOut) {
  page_->page->listen("mcp-frame-request", 1);
  auto bridge = make_host_bridge(*app_);
  asio::io_context io;

  auto answered = asio::co_spawn(io, ombrisk::mcp::request_frame(bridge.frame_requests, 5s), asio::use_future);
  std::thread runner([&] { io.run(); });
  std::optional<std::uint64_t> id;
  for (auto& item : page_->wait_items(1))
    if (item["t"] == "event" && item["event"] == "mcp-frame-request") id = item["payload"].get<std::uint64_t>();
  ASSERT_TRUE(id);
  // An unknown id answers null and is dropped, leaving the real request still waiting.
  EXPECT_EQ(value("mcp_frame_reply", {{"id", *id + 1000}, {"data", "wrong"}}), nullptr);  // unknown: dropped
  EXPECT_EQ(value("mcp_frame_reply", {{"id", *id}, {"data", "iVBORw0KGgo="}}), nullptr);
  runner.join();
  EXPECT_EQ(answered.get(), ombrisk::mcp::FrameReply("iVBORw0KGgo="));

  // restart lets the finished io_context run again. With no reply, the 50 ms request yields
  // nullopt, and the empty table shows a timed-out request leaves no entry.
  io.restart();
  auto late = asio::co_spawn(io, ombrisk::mcp::request_frame(bridge.frame_requests, 50ms), asio::use_future);
  io.run();
  EXPECT_EQ(late.get(), std::nullopt);
  EXPECT_TRUE(state().pending_frame_requests.pending->with([](auto& table) { return table.empty(); }));
}

// current_android_session only tries the lock, so while another holder has it, it returns nothing
// instead of waiting.
TEST_F(McpControl, SessionCallbacksOnlyTryTheLock) {
  AppState& s = state();
  EXPECT_FALSE(current_android_session(s));
  {
    auto slot = s.android_session->try_lock();
    **slot = AndroidSession{.serial = "emulator-5554", .size = {1080, 2400}};
  }
  // The copy carries the serial, and the session's size as width and height.
  auto copy = current_android_session(s);
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->serial, "emulator-5554");
  EXPECT_EQ(copy->width, 1080u);
  EXPECT_EQ(copy->height, 2400u);

  auto busy = s.android_session->try_lock();
  EXPECT_FALSE(current_android_session(s));  // held by someone else: no session
  busy->unlock();

  EXPECT_FALSE(current_ios_session(s));
  // Before any method is set, default_text_method gives nothing; after kestrova is set, it holds a
  // value.
  EXPECT_FALSE(default_text_method(s));
}

// Words are trimmed and folded, and synonyms map to the two method names. A refused word leaves
// the stored default unchanged.
TEST_F(McpControl, UnicodeTextDefault) {
  EXPECT_EQ(value("get_unicode_text_default"), "clipboard");
  EXPECT_EQ(value("set_unicode_text_default", {{"method", " KEYBOARD "}}), "kestrova");
  EXPECT_TRUE(default_text_method(state()));
  EXPECT_EQ(value("set_unicode_text_default", {{"method", "  PASTE "}}), "clipboard");
  auto refused = call("set_unicode_text_default", {{"method", "Morse"}});
  EXPECT_EQ(refused["error"], "unknown input method \"morse\" (expected \"clipboard\" or \"kestrova\")");
  EXPECT_EQ(value("get_unicode_text_default"), "clipboard");
}

}  // namespace
}  // namespace morvantel
