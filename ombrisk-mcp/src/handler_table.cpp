// The tool bodies of this build. Tools whose bodies are not here yet answer that they are not
// available.
#include "ombrisk/mcp/handlers.hpp"

namespace ombrisk::mcp {

std::shared_ptr<const ToolHandlers> default_tool_handlers() {
  static const auto handlers = std::make_shared<const ToolHandlers>(ToolHandlers{});
  return handlers;
}

}  // namespace ombrisk::mcp
