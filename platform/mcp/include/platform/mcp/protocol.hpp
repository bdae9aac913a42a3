// The MCP messages this library answers itself: version negotiation, initialize and tool
// results.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/mcp/jsonrpc.hpp"

namespace platform::mcp {

inline constexpr std::string_view latest_protocol_version = "2025-06-18";
// What a client that sends no MCP-Protocol-Version header is taken to speak.
inline constexpr std::string_view assumed_protocol_version = "2025-03-26";

std::span<const std::string_view> supported_protocol_versions();
bool is_supported_protocol_version(std::string_view version);

// A version this library speaks is answered unchanged; anything else gets the latest.
std::string negotiate_protocol_version(std::string_view requested);

struct Implementation {
  std::string name;
  std::string version;
};

// The name and version the library reports for itself in serverInfo.
Implementation library_implementation();

struct ServerInfo {
  Value capabilities = Value::object();
  Implementation server = library_implementation();
  std::string instructions;  // left out of the answer when empty
};

Value initialize_result(const ServerInfo& info, std::string_view protocol_version);

struct TextContent {
  std::string text;
};
struct ImageContent {
  std::string data;  // Base64
  std::string mime_type;
};
using Content = std::variant<TextContent, ImageContent>;

struct CallToolResult {
  std::vector<Content> content;
  bool is_error = false;

  static CallToolResult text(std::string text);
  static CallToolResult image(std::string base64, std::string mime_type);
};

Value to_json(const CallToolResult& result);

}  // namespace platform::mcp
