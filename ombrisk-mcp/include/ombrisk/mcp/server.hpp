// The MCP server: one McpServer per MCP session, and serve_mcp, which runs the endpoint on
// 127.0.0.1 until the config's stop token is cancelled.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <system_error>

#include "ombrisk/mcp/config.hpp"
#include "ombrisk/mcp/handlers.hpp"
#include "ombrisk/mcp/shared_state.hpp"
#include "platform/mcp/http_transport.hpp"
#include "platform/mcp/session.hpp"

namespace ombrisk::mcp {

class McpServer final : public platform::mcp::ServerHandler {
 public:
  McpServer(std::optional<std::string> scrcpy_server_path, const McpSharedState& shared, KestrovaSlot kestrova_client,
            HostBridge host_bridge, std::shared_ptr<const ToolHandlers> handlers);
  McpServer(const McpServer&) = delete;
  McpServer& operator=(const McpServer&) = delete;

  platform::mcp::ServerInfo server_info() const override;
  const platform::mcp::ToolRouter& tool_router() const override { return tool_router_; }

  const std::optional<std::string> scrcpy_server_path;
  const rt::Shared<std::optional<McpAndroidSession>> android;
  const rt::Shared<std::optional<McpIosSession>> ios;
  const rt::Shared<std::map<std::string, core::Macro>> macros;
  const rt::Shared<std::optional<MacroRecorder>> recorder;
  const KestrovaSlot kestrova_client;
  const HostBridge host_bridge;

 private:
  platform::mcp::ToolRouter tool_router_;
};

struct ServeError {
  enum class Kind { bind, local_address };
  Kind kind = Kind::bind;
  std::error_code error;
  // The operating system's text, e.g. "Address already in use".
  std::string message() const { return error.message(); }
};

struct ServeOptions {
  platform::mcp::TransportSettings transport;
  // The tool bodies; null: those of this build.
  std::shared_ptr<const ToolHandlers> handlers;
  // Called once the listener is bound, with the port it got.
  std::function<void(std::uint16_t)> on_listening;
};

// Binds 127.0.0.1:<port> and serves "/mcp" until config.stop_token is cancelled; then every
// session ends and the call returns success once all connections have closed. Returns the
// error at once when the listener cannot be set up.
rt::Task<std::expected<void, ServeError>> serve_mcp(McpServerConfig config, std::uint16_t port,
                                                    ServeOptions options = {});

// A thread body: runs serve_mcp on a runtime of its own to the end and writes
// "[mcp] server error: <e>" when it failed. False when it ended by a failure rather than by its
// stop token.
bool run_mcp_server(McpServerConfig config, std::uint16_t port, ServeOptions options = {});

}  // namespace ombrisk::mcp
