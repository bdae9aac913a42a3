// The transport on a real loopback listener, driven by a plain Beast client.
#include "platform/mcp/http_transport.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <future>
#include <thread>

#include "platform/rt/runtime.hpp"
#include "test_handler.hpp"

namespace platform::mcp {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = boost::beast::http;
using asio::ip::tcp;
using namespace std::chrono_literals;

using Response = http::response<http::string_body>;

// Binds a loopback listener on a free port, builds the streamable HTTP service with a 50 ms
// keep-alive, and serves it until stop_ is cancelled; served_ is fulfilled when serving ends.
class Transport : public ::testing::Test {
 protected:
  Transport() : runtime_(2) {
    runtime_.start();
    // Port 0 lets the system choose; the chosen port is read back from the endpoint.
    auto listener = bind_loopback(runtime_.executor(), 0);
    // EXPECT rather than ASSERT, because gtest's fatal assertions cannot be used in a constructor.
    EXPECT_TRUE(listener);
    port_ = listener->local_endpoint().port();
    TransportSettings settings;
    // Short enough that the event stream sends several keep-alive lines during the tests' waits.
    settings.timing.keep_alive = 50ms;
    // Copied so the factory lambda does not capture this.
    auto counters = counters_;
    service_ = make_streamable_http_service(
        [counters] { return std::make_shared<testing::TestHandler>(counters); }, settings, stop_.child());
    // The completion sets the promise whether or not serving ended with an exception.
    asio::co_spawn(runtime_.executor(), serve_until_cancelled(std::move(*listener), service_, stop_),
                   [this](std::exception_ptr) { served_.set_value(); });
  }
  ~Transport() override {
    // Cancelling stop_ ends serving; the wait is capped at 10 s before the runtime is stopped.
    stop_.cancel();
    served_future_.wait_for(10s);
    runtime_.stop();
    runtime_.join();
  }

  http::request<http::string_body> post(std::string body, const std::string& session = {}) {
    // 11 is HTTP/1.1.
    http::request<http::string_body> req{http::verb::post, "/mcp", 11};
    // The Host must carry the bound port to pass the loopback host check.
    req.set(http::field::host, "127.0.0.1:" + std::to_string(port_));
    req.set(http::field::content_type, "application/json");
    req.set(http::field::accept, "application/json, text/event-stream");
    if (!session.empty()) req.set("Mcp-Session-Id", session);
    req.body() = std::move(body);
    req.prepare_payload();
    return req;
  }

  Response send(const http::request<http::string_body>& req) {
    // Each send opens its own blocking connection on the caller's thread, with a 20 s deadline.
    asio::io_context io;
    beast::tcp_stream stream(io);
    stream.connect(tcp::endpoint(asio::ip::address_v4::loopback(), port_));
    stream.expires_after(20s);
    http::write(stream, req);
    beast::flat_buffer buffer;
    Response res;
    beast::error_code ec;
    // The read error is ignored, and res is returned as it stands.
    http::read(stream, buffer, res, ec);
    return res;
  }

  std::string initialize() {
    auto res = send(post(R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18"}})"));
    EXPECT_EQ(res.result_int(), 200);
    // Empty if the reply carried no session id header.
    return std::string(res["Mcp-Session-Id"]);
  }

  rt::CancellationToken stop_;
  std::shared_ptr<testing::Counters> counters_ = std::make_shared<testing::Counters>();
  std::shared_ptr<StreamableHttpService> service_;
  std::promise<void> served_;
  std::future<void> served_future_ = served_.get_future();
  std::uint16_t port_ = 0;
  rt::Runtime runtime_;
};

// Opens an event stream and a 60 s tool call, then cancels stop_, and expects the stream, the call
// and serving all to end.
TEST_F(Transport, StopEndsOpenStreamsAndCallsAndReturns) {
  const std::string sid = initialize();
  ASSERT_FALSE(sid.empty());

  http::request<http::string_body> get{http::verb::get, "/mcp", 11};
  get.set(http::field::host, "127.0.0.1:" + std::to_string(port_));
  get.set(http::field::accept, "text/event-stream");
  get.set("Mcp-Session-Id", sid);
  auto stream = std::async(std::launch::async, [&] { return send(get); });
  auto call = std::async(std::launch::async, [&] {
    return send(post(R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"wait","arguments":{"ms":60000}}})",
                     sid));
  });
  while (stats(*service_).connections < 2 || counters_->started_waits.load() < 1) std::this_thread::sleep_for(5ms);
  std::this_thread::sleep_for(200ms);  // a few keep-alives go out meanwhile

  stop_.cancel();
  ASSERT_EQ(stream.wait_for(10s), std::future_status::ready);
  ASSERT_EQ(call.wait_for(10s), std::future_status::ready);
  ASSERT_EQ(served_future_.wait_for(10s), std::future_status::ready);

  auto s = stream.get();
  EXPECT_EQ(s.result_int(), 200);
  // The stream sent the SSE retry field before it closed.
  EXPECT_NE(s.body().find("retry: 3000"), std::string::npos);
  EXPECT_NE(s.body().find(": keep-alive"), std::string::npos);
  auto c = call.get();
  // The call is answered with a JSON-RPC error for id 2 instead of the tool's result.
  EXPECT_NE(c.body().find(R"("id":2,"error")"), std::string::npos) << c.body();
  EXPECT_EQ(counters_->cancelled_waits.load(), 1);
  // Stopping removed every session.
  EXPECT_EQ(stats(*service_).sessions, 0u);
}

TEST_F(Transport, OversizedBodyIsRefusedAndOthersGoOn) {
  // One byte over 4 MiB.
  auto res = send(post(std::string(4 * 1024 * 1024 + 1, ' ')));
  EXPECT_EQ(res.result_int(), 413);
  EXPECT_NE(res.body().find("Payload Too Large"), std::string::npos);
  // After refusing the body, the service still accepts a new initialize.
  EXPECT_FALSE(initialize().empty());
}

TEST_F(Transport, ASecondEventStreamOfOneSessionIsAConflict) {
  const std::string sid = initialize();
  http::request<http::string_body> get{http::verb::get, "/mcp", 11};
  // localhost is accepted as the Host as well as 127.0.0.1.
  get.set(http::field::host, "localhost:" + std::to_string(port_));
  get.set(http::field::accept, "text/event-stream");
  get.set("Mcp-Session-Id", sid);
  auto first = std::async(std::launch::async, [&] { return send(get); });
  while (stats(*service_).connections < 1) std::this_thread::sleep_for(5ms);
  // Gives the first GET time to attach as the session's stream.
  std::this_thread::sleep_for(100ms);
  // 409 Conflict, since a session allows only one attached event stream.
  EXPECT_EQ(send(get).result_int(), 409);

  // ending the session closes its stream
  http::request<http::string_body> del{http::verb::delete_, "/mcp", 11};
  del.set(http::field::host, "localhost:" + std::to_string(port_));
  del.set("Mcp-Session-Id", sid);
  // DELETE ends the session; a second DELETE finds no session and gets 404.
  EXPECT_EQ(send(del).result_int(), 200);
  ASSERT_EQ(first.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(send(del).result_int(), 404);
}

}  // namespace
}  // namespace platform::mcp
