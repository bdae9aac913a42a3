// Tools by name: what tools/list shows and where tools/call goes.
#pragma once

#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "platform/mcp/jsonrpc.hpp"
#include "platform/mcp/protocol.hpp"

namespace platform::mcp {

// One entry of tools/list. Schemas are immutable and shared between the routers of all
// sessions.
struct Tool {
  std::string name;
  std::string description;
  std::shared_ptr<const Value> input_schema;
};

// {"name", "description", "inputSchema"} in that order.
Value to_json(const Tool& tool);

struct ToolCall {
  Value arguments;  // the call's "arguments" object, or null when the call has none
};

using ToolOutcome = std::expected<CallToolResult, RpcError>;
// Runs on a task of its own; the task is cancelled (asio terminal cancellation) when the
// client cancels the request or the session ends.
using ToolHandler = std::function<boost::asio::awaitable<ToolOutcome>(ToolCall)>;

struct ToolRoute {
  Tool tool;
  ToolHandler handler;
};

class ToolRouter {
 public:
  ToolRouter();
  ToolRouter(ToolRouter&&) noexcept;
  ToolRouter& operator=(ToolRouter&&) noexcept;
  ~ToolRouter();

  // A second route under a name already present replaces the first.
  void add(Tool tool, ToolHandler handler);

  // Exact, case-sensitive match of the whole name.
  const ToolRoute* find(std::string_view name) const;
  std::size_t size() const { return routes_.size(); }

  // Every tool, sorted by name byte by byte.
  std::vector<Tool> list() const;
  // The tools/list result, {"tools": [...]} with no cursor, as JSON text. Built once.
  const std::string& list_result_text() const;

  // The tools/call request, params already known to be an object: looks the tool up,
  // refuses task-based execution and runs the handler.
  boost::asio::awaitable<ToolOutcome> call(Value params) const;

 private:
  std::map<std::string, ToolRoute, std::less<>> routes_;
  struct ListingCache;
  std::unique_ptr<ListingCache> cache_;
};

}  // namespace platform::mcp
