/*
 * Lists the MCP protocol versions this server speaks, picks one from the client's requested
 * version, and builds the initialize result and the JSON form of tool-call results. Version
 * strings are compared exactly, with no ordering or partial matching.
 */
#include "platform/mcp/protocol.hpp"

#include <algorithm>
#include <array>

#ifndef PLATFORM_MCP_VERSION
// Fallback used when the build defines no version.
#define PLATFORM_MCP_VERSION "0.0.0"
#endif

namespace platform::mcp {
namespace {
constexpr std::array<std::string_view, 3> versions = {"2024-11-05", "2025-03-26", "2025-06-18"};
}

std::span<const std::string_view> supported_protocol_versions() { return versions; }

bool is_supported_protocol_version(std::string_view version) {
  return std::ranges::find(versions, version) != versions.end();
}

std::string negotiate_protocol_version(std::string_view requested) {
  // An unsupported request falls back to latest_protocol_version rather than failing: "2025-03-26"
  // is echoed back, while "1999-01-01" gets the latest.
  return std::string(is_supported_protocol_version(requested) ? requested : latest_protocol_version);
}

Implementation library_implementation() { return {"morvantel-mcp", PLATFORM_MCP_VERSION}; }

Value initialize_result(const ServerInfo& info, std::string_view protocol_version) {
  Value out;
  out["protocolVersion"] = protocol_version;
  out["capabilities"] = info.capabilities;
  out["serverInfo"] = Value{{"name", info.server.name}, {"version", info.server.version}};
  // instructions is left out of the result entirely when empty.
  if (!info.instructions.empty()) out["instructions"] = info.instructions;
  return out;
}

CallToolResult CallToolResult::text(std::string text) { return {{TextContent{std::move(text)}}, false}; }

CallToolResult CallToolResult::image(std::string base64, std::string mime_type) {
  return {{ImageContent{std::move(base64), std::move(mime_type)}}, false};
}

Value to_json(const CallToolResult& result) {
  Value content = Value::array();
  for (const auto& item : result.content) {
    // Any item that is not text is read as an image.
    if (const auto* t = std::get_if<TextContent>(&item)) {
      content.push_back(Value{{"type", "text"}, {"text", t->text}});
    } else {
      const auto& img = std::get<ImageContent>(item);
      content.push_back(Value{{"type", "image"}, {"data", img.data}, {"mimeType", img.mime_type}});
    }
  }
  return Value{{"content", std::move(content)}, {"isError", result.is_error}};
}

}  // namespace platform::mcp
