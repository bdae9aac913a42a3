/*
 * Runs Session::answer for tools/call on a two-thread runtime, using the test handler's wait and
 * meet tools. It checks that calls run concurrently, that notifications/cancelled ends only the
 * named call with no reply, and that mismatched ids change nothing. It also checks that close()
 * ends calls with an internal error, tells the attached stream and refuses later calls, and that
 * new_session_id has UUID form.
 */
#include "platform/mcp/session.hpp"

#include <gtest/gtest.h>

#include <boost/asio/strand.hpp>
#include <future>
#include <regex>

#include "platform/json/parse.hpp"
#include "platform/rt/runtime.hpp"
#include "test_handler.hpp"

namespace platform::mcp {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;

class SessionTest : public ::testing::Test {
 protected:
  // Two threads let both meet calls be inside the tool at the same moment.
  SessionTest() : runtime_(2) { runtime_.start(); }
  // Stops and joins the runtime so no task is still running when session_ and counters_ are
  // destroyed.
  ~SessionTest() override {
    runtime_.stop();
    runtime_.join();
  }

  // Starts a call; the future gets its reply.
  std::future<Reply> start(Session& s, int id, const std::string& tool, const std::string& args = "{}") {
    // The promise is shared because std::function needs a copyable callable, and std::promise
    // cannot be copied.
    auto promise = std::make_shared<std::promise<Reply>>();
    auto future = promise->get_future();
    auto params = json::parse(R"({"name":")" + tool + R"(","arguments":)" + args + "}");
    // Each call gets its own strand, so calls are not serialized with each other.
    s.answer(Request{Value(id), "tools/call", std::move(*params)}, asio::make_strand(runtime_.executor()),
             [promise](Reply r) { promise->set_value(std::move(r)); });
    return future;
  }

  std::shared_ptr<testing::Counters> counters_ = std::make_shared<testing::Counters>();
  std::shared_ptr<Session> session_ =
      std::make_shared<Session>(new_session_id(), std::make_shared<testing::TestHandler>(counters_));
  rt::Runtime runtime_;
};

TEST_F(SessionTest, CallsOfOneSessionRunAtTheSameTime) {
  auto a = start(*session_, 1, "meet");
  auto b = start(*session_, 2, "meet");
  ASSERT_EQ(a.wait_for(10s), std::future_status::ready);
  ASSERT_EQ(b.wait_for(10s), std::future_status::ready);
  // Reply is an optional string; a reply with no value means no answer was sent.
  EXPECT_NE(a.get()->find("\"met\""), std::string::npos);
  EXPECT_NE(b.get()->find("\"met\""), std::string::npos);
}

TEST_F(SessionTest, CancelledRequestEndsAtOnceWithoutAnswer) {
  auto call = start(*session_, 7, "wait", R"({"ms":60000})");
  auto other = start(*session_, 8, "wait", R"({"ms":10})");
  while (session_->requests_in_flight() < 1) std::this_thread::sleep_for(1ms);
  // The integer id 7 matches the key of the call started with Value(7).
  session_->on_notification({"notifications/cancelled", *json::parse(R"({"requestId":7,"reason":"user"})")});
  ASSERT_EQ(call.wait_for(10s), std::future_status::ready);
  EXPECT_FALSE(call.get().has_value());
  // Only call 7's sleep was interrupted.
  EXPECT_EQ(counters_->cancelled_waits.load(), 1);
  // a cancellation names one request only
  ASSERT_EQ(other.wait_for(10s), std::future_status::ready);
  EXPECT_NE(other.get()->find("waited"), std::string::npos);
}

TEST_F(SessionTest, CancellingAnUnknownOrStringIdChangesNothing) {
  auto call = start(*session_, 7, "wait", R"({"ms":50})");
  // String "7", unknown 99 and non-object params all leave call 7 running to its normal reply.
  session_->on_notification({"notifications/cancelled", *json::parse(R"({"requestId":"7"})")});
  session_->on_notification({"notifications/cancelled", *json::parse(R"({"requestId":99})")});
  session_->on_notification({"notifications/cancelled", Value(nullptr)});
  ASSERT_EQ(call.wait_for(10s), std::future_status::ready);
  EXPECT_NE(call.get()->find("waited"), std::string::npos);
}

TEST_F(SessionTest, ClosingEndsCallsInFlightWithAnError) {
  auto call = start(*session_, 3, "wait", R"({"ms":60000})");
  bool stream_told = false;
  ASSERT_TRUE(session_->attach_stream([&] { stream_told = true; }));
  // Refused while the first stream is still attached.
  EXPECT_FALSE(session_->attach_stream([] {}));
  while (session_->requests_in_flight() < 1) std::this_thread::sleep_for(1ms);
  session_->close();
  ASSERT_EQ(call.wait_for(10s), std::future_status::ready);
  auto reply = call.get();
  ASSERT_TRUE(reply);
  // -32603 is the internal_error code that session_ended_error carries.
  EXPECT_NE(reply->find("-32603"), std::string::npos);
  EXPECT_TRUE(stream_told);
  // nothing new starts on an ended session
  auto late = start(*session_, 4, "wait", R"({"ms":1})");
  ASSERT_EQ(late.wait_for(10s), std::future_status::ready);
  EXPECT_NE(late.get()->find("-32603"), std::string::npos);
}

TEST(SessionId, IsARandomUuid) {
  // The fixed 4 and the 8 to b digit come from the bits new_session_id forces.
  const std::regex uuid("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  auto a = new_session_id();
  EXPECT_TRUE(std::regex_match(a, uuid)) << a;
  EXPECT_NE(a, new_session_id());
}

}  // namespace
}  // namespace platform::mcp
