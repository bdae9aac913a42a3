/*
 * Describes the server for initialize: an empty tools capability and the build's instruction text.
 */
#include "ombrisk/mcp/server_info.hpp"

namespace ombrisk::mcp {

platform::mcp::ServerInfo server_info() {
  platform::mcp::ServerInfo info;
  info.capabilities = platform::mcp::Value::object();
  info.capabilities["tools"] = platform::mcp::Value::object();
  info.instructions = std::string(MCP_SERVER_INSTRUCTIONS);
  return info;
}

}  // namespace ombrisk::mcp
