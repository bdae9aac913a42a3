/*
 * Keeps registered tools by name, answers tools/list from a cached JSON text, and dispatches
 * tools/call params to the matching handler after checking name, task and arguments. The cached
 * listing is built by call_once on the first list_result_text call, and every add replaces it with
 * an empty cache, so the next listing includes all tools added so far.
 */
#include "platform/mcp/tool_router.hpp"

#include <algorithm>

namespace platform::mcp {

// Held behind a unique_ptr because std::once_flag cannot be moved, and the router must stay
// movable.
struct ToolRouter::ListingCache {
  std::once_flag once;
  std::string text;
};

Value to_json(const Tool& tool) {
  Value out;
  out["name"] = tool.name;
  out["description"] = tool.description;
  // A tool without a schema is listed with an empty object.
  out["inputSchema"] = tool.input_schema ? Value(*tool.input_schema) : Value::object();
  return out;
}

ToolRouter::ToolRouter() : cache_(std::make_unique<ListingCache>()) {}
ToolRouter::ToolRouter(ToolRouter&&) noexcept = default;
ToolRouter& ToolRouter::operator=(ToolRouter&&) noexcept = default;
ToolRouter::~ToolRouter() = default;

void ToolRouter::add(Tool tool, ToolHandler handler) {
  std::string name = tool.name;
  // Adding a tool under an existing name replaces both the tool and its handler.
  routes_.insert_or_assign(std::move(name), ToolRoute{std::move(tool), std::move(handler)});
  cache_ = std::make_unique<ListingCache>();
}

const ToolRoute* ToolRouter::find(std::string_view name) const {
  auto it = routes_.find(name);
  return it == routes_.end() ? nullptr : &it->second;
}

std::vector<Tool> ToolRouter::list() const {
  std::vector<Tool> tools;
  tools.reserve(routes_.size());
  for (const auto& [name, route] : routes_) tools.push_back(route.tool);
  // Sorted by name, so the listing does not depend on the map's order.
  std::ranges::stable_sort(tools, {}, &Tool::name);
  return tools;
}

const std::string& ToolRouter::list_result_text() const {
  std::call_once(cache_->once, [this] {
    Value tools = Value::array();
    for (const auto& tool : list()) tools.push_back(to_json(tool));
    cache_->text = to_text(Value{{"tools", std::move(tools)}});
  });
  return cache_->text;
}

boost::asio::awaitable<ToolOutcome> ToolRouter::call(Value params) const {
  const auto name = params.find("name");
  if (name == params.end() || !name->is_string()) {
    co_return std::unexpected(RpcError{rpc_code::invalid_params, "Invalid params: \"name\" must be a string"});
  }
  const auto& tool_name = name->get_ref<const std::string&>();
  const ToolRoute* route = find(tool_name);
  if (!route) co_return std::unexpected(RpcError{rpc_code::invalid_params, "tool not found: " + tool_name});
  // Any non-null "task" member is refused, since no tool here runs as a task.
  if (auto task = params.find("task"); task != params.end() && !task->is_null()) {
    co_return std::unexpected(
        RpcError{rpc_code::invalid_params, "tool " + tool_name + " does not support task-based execution"});
  }
  // Absent or null arguments reach the handler as null, not as an empty object.
  Value arguments = nullptr;
  if (auto args = params.find("arguments"); args != params.end() && !args->is_null()) {
    if (!args->is_object()) {
      co_return std::unexpected(RpcError{rpc_code::invalid_params, "Invalid params: \"arguments\" must be an object"});
    }
    arguments = *args;
  }
  ToolCall call{std::move(arguments)};
  co_return co_await route->handler(std::move(call));
}

}  // namespace platform::mcp
