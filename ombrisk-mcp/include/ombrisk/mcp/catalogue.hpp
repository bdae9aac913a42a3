// The 27 tools: names, descriptions and input schemas, bound to their bodies.
#pragma once

#include <memory>

#include "ombrisk/mcp/handlers.hpp"
#include "platform/mcp/tool_router.hpp"

namespace ombrisk::mcp {

class McpServer;

inline constexpr std::size_t TOOL_COUNT = 27;

// The routes of one session. `server` must outlive the router (the server holds it).
platform::mcp::ToolRouter build_tool_router(McpServer& server, std::shared_ptr<const ToolHandlers> handlers);

}  // namespace ombrisk::mcp
