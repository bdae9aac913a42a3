// Starting and stopping the in-process MCP server. Each effective start runs a fresh server on a
// thread and runtime of its own; the `mcp_server` slot holds the stop token while it runs.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/rt/asio.hpp"
#include "platform/shell/app.hpp"
#include "state.hpp"

namespace morvantel {

struct McpStartOptions {
  // Called on the server thread once the listener is bound (tests).
  std::function<void(std::uint16_t)> on_listening;
};

// A start while a server was started and not stopped changes nothing, the port included.
platform::rt::Task<void> start_mcp_server(platform::shell::App app, std::uint16_t port, McpStartOptions options);
// Cancels the running server's token without waiting for the server to end.
platform::rt::Task<void> stop_mcp_server(AppState state);
platform::rt::Task<bool> mcp_server_started(AppState state);

}  // namespace morvantel
