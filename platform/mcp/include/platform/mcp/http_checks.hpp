// Header checks of the MCP endpoint: who may talk to it and in which media types.
#pragma once

#include <cstdint>
#include <string_view>

namespace platform::mcp {

// "127.0.0.1", "localhost" or "[::1]" (names without regard to case) followed by ":<port>";
// the port may be left out only when it is 80.
bool is_loopback_host(std::string_view host, std::uint16_t port);

// "http" or "https" "://" a loopback name, any port, nothing after it. "null" is not one.
bool is_loopback_origin(std::string_view origin);

// Whether an Accept header lists `media_type` (type/subtype) or a wildcard that covers it.
bool accepts(std::string_view accept_header, std::string_view media_type);

// The media type of a Content-Type header without parameters, compared without regard to case.
bool has_media_type(std::string_view content_type, std::string_view media_type);

// "/mcp" and every path below it; the query is not part of the path.
bool is_endpoint_path(std::string_view target, std::string_view endpoint);

}  // namespace platform::mcp
