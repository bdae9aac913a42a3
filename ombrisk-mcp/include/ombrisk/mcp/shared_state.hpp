// What every MCP session of one running server shares: four slots, each behind its own
// asynchronous lock. Lock order: android before ios; android before a session's control
// socket and before recorder; recorder before macros.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ombrisk/core/macro.hpp"
#include "ombrisk/mcp/host_bridge.hpp"
#include "platform/rt/async_locked.hpp"
#include "platform/rt/stop_signal.hpp"

namespace ombrisk::mcp {

// The server's current Android session (adopted from the application, or its own).
struct McpAndroidSession {
  std::string serial;
  core::SharedControlSocket control;
  rt::StopHandle stop = rt::make_stop();
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool owned = false;
};

// The server's current iOS session. The receiver the server may start itself joins this
// record with the server-owned sessions.
struct McpIosSession {
  std::string udid;
  rt::StopHandle stop = rt::make_stop();
  std::optional<rt::Shared<ios::HidBridge>> hid;
  std::shared_ptr<ios::TunnelHandle> tunnel;
};

// A macro being recorded.
struct MacroRecorder {
  std::string name;
  std::vector<core::TimedEvent> events;
  std::chrono::steady_clock::time_point started_at = std::chrono::steady_clock::now();
};

struct McpSharedState {
  rt::Shared<std::optional<McpAndroidSession>> android = rt::make_shared_locked<std::optional<McpAndroidSession>>();
  rt::Shared<std::optional<McpIosSession>> ios = rt::make_shared_locked<std::optional<McpIosSession>>();
  rt::Shared<std::map<std::string, core::Macro>> macros = rt::make_shared_locked<std::map<std::string, core::Macro>>();
  rt::Shared<std::optional<MacroRecorder>> recorder = rt::make_shared_locked<std::optional<MacroRecorder>>();
};

}  // namespace ombrisk::mcp
