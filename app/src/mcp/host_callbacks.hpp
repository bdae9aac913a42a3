// The application's side of the MCP server's callbacks: what the server may read of the running
// sessions and the settings, and the events through which it asks the page for frames and connects.
// Called from the server's own threads: session slots are only tried, never waited for.
#pragma once

#include <optional>

#include "ombrisk/mcp/host_bridge.hpp"
#include "platform/shell/app.hpp"
#include "state.hpp"

namespace morvantel {

std::optional<ombrisk::mcp::HostAndroidSession> current_android_session(const AppState& state);
std::optional<ombrisk::mcp::HostIosSession> current_ios_session(const AppState& state);
bool default_text_method(const AppState& state);  // false: clipboard, true: Kestrova

// All six members filled; each callback holds its own handle of `app`.
ombrisk::mcp::HostBridge make_host_bridge(const platform::shell::App& app);

}  // namespace morvantel
