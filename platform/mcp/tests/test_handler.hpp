// A server handler with two tools for the transport and session tests:
//   wait {"ms": N}   sleeps N ms and answers "waited"
//   meet {}          answers "met" once two calls are inside it at the same time
#pragma once

#include <atomic>
#include <chrono>

#include "platform/mcp/session.hpp"
#include "platform/rt/timeout.hpp"

namespace platform::mcp::testing {

struct Counters {
  std::atomic<int> inside_meet{0};
  std::atomic<int> started_waits{0};
  std::atomic<int> cancelled_waits{0};
};

inline rt::Task<ToolOutcome> wait_tool(std::shared_ptr<Counters> counters, Value arguments) {
  auto ms = arguments.is_object() && arguments.contains("ms") ? arguments["ms"].get<int>() : 0;
  ++counters->started_waits;
  try {
    co_await rt::sleep_for(std::chrono::milliseconds(ms));
  } catch (...) {
    ++counters->cancelled_waits;
    throw;
  }
  co_return CallToolResult::text("waited");
}

inline rt::Task<ToolOutcome> meet_tool(std::shared_ptr<Counters> counters) {
  ++counters->inside_meet;
  for (int i = 0; i < 1000 && counters->inside_meet.load() < 2; ++i) {
    co_await rt::sleep_for(std::chrono::milliseconds(5));
  }
  co_return CallToolResult::text(counters->inside_meet.load() >= 2 ? "met" : "alone");
}

class TestHandler : public ServerHandler {
 public:
  explicit TestHandler(std::shared_ptr<Counters> counters) {
    router_.add(Tool{"wait", "waits", std::make_shared<const Value>(Value::object())},
                [counters](ToolCall call) { return wait_tool(counters, std::move(call.arguments)); });
    router_.add(Tool{"meet", "meets", std::make_shared<const Value>(Value::object())},
                [counters](ToolCall) { return meet_tool(counters); });
  }
  ServerInfo server_info() const override { return {}; }
  const ToolRouter& tool_router() const override { return router_; }

 private:
  ToolRouter router_;
};

}  // namespace platform::mcp::testing
