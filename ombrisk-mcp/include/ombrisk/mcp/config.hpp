// What the application hands the MCP server when it starts it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "ombrisk/mcp/host_bridge.hpp"
#include "platform/rt/cancellation.hpp"
#include "platform/rt/locked.hpp"

namespace ombrisk::ios {
struct KestrovaClient;  // client of the on-phone keyboard app
}

namespace ombrisk::mcp {

inline constexpr std::uint16_t MCP_DEFAULT_PORT = 7070;

// The application's Kestrova client slot (plain lock over an optional client).
using KestrovaSlot = std::shared_ptr<rt::Locked<std::optional<ios::KestrovaClient>>>;

struct McpServerConfig {
  std::optional<std::string> scrcpy_server_path;
  rt::CancellationToken stop_token;  // cancelling it stops the server
  KestrovaSlot kestrova_client;
  HostBridge host_bridge;
};

}  // namespace ombrisk::mcp
