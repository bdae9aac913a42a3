/*
 * Table tests for the HTTP request checks. The Host header must name a loopback address with
 * exactly the bound port. The Origin header must be a loopback http or https origin without a
 * path. Accept and Content-Type matching must cope with lists, parameters, wildcards and case.
 * Endpoint paths must match the prefix only at a segment boundary.
 */
#include "platform/mcp/http_checks.hpp"

#include <gtest/gtest.h>

namespace platform::mcp {
namespace {

TEST(HttpChecks, HostMustBeLoopbackWithTheBoundPort) {
  // Cases cover a missing, wrong or overlong port, lookalike hostnames, a non-loopback 127
  // address, and junk after the port or after the IPv6 bracket.
  const std::pair<const char*, bool> cases[] = {
      {"127.0.0.1:7070", true}, {"localhost:7070", true}, {"LOCALHOST:7070", true}, {"[::1]:7070", true},
      {"127.0.0.1", false},     {"127.0.0.1:7071", false}, {"evil.com:7070", false}, {"localhost.evil.com:7070", false},
      {"127.0.0.2:7070", false}, {"[::1]", false},         {"", false},            {"127.0.0.1:", false},
      {"127.0.0.1:70700", false}, {"127.0.0.1:7070x", false}, {"[::1]x:7070", false},
  };
  // The streamed host names the failing case in the test output.
  for (auto [host, ok] : cases) EXPECT_EQ(is_loopback_host(host, 7070), ok) << host;
  EXPECT_TRUE(is_loopback_host("localhost", 80));
}

TEST(HttpChecks, OriginMustBeLoopback) {
  const std::pair<const char*, bool> cases[] = {
      {"http://127.0.0.1:7070", true}, {"http://localhost:5173", true}, {"https://localhost", true},
      {"http://[::1]:3000", true},     {"HTTP://LOCALHOST", true},      {"null", false},
      {"http://evil.com", false},      {"http://localhost.evil.com", false}, {"file://", false},
      {"http://127.0.0.1:7070/path", false}, {"ws://localhost", false}, {"", false},
  };
  // Origin case is ignored, but "null", other schemes and any path fail.
  for (auto [origin, ok] : cases) EXPECT_EQ(is_loopback_origin(origin), ok) << origin;
}

TEST(HttpChecks, MediaTypes) {
  EXPECT_TRUE(accepts("application/json, text/event-stream", "text/event-stream"));
  EXPECT_TRUE(accepts("text/event-stream;q=0.9,application/json", "application/json"));
  EXPECT_TRUE(accepts("*/*", "application/json"));
  EXPECT_TRUE(accepts("text/*", "text/event-stream"));
  EXPECT_FALSE(accepts("application/json", "text/event-stream"));
  EXPECT_FALSE(accepts("", "application/json"));
  // Media types must match whole; a longer type that merely starts with the wanted one fails.
  EXPECT_FALSE(accepts("application/jsonx", "application/json"));
  EXPECT_TRUE(has_media_type("application/json; charset=utf-8", "application/json"));
  // has_media_type ignores parameters and letter case.
  EXPECT_TRUE(has_media_type("Application/JSON", "application/json"));
  EXPECT_FALSE(has_media_type("text/plain", "application/json"));
  EXPECT_FALSE(has_media_type("", "application/json"));
}

TEST(HttpChecks, EndpointPaths) {
  EXPECT_TRUE(is_endpoint_path("/mcp", "/mcp"));
  // A trailing slash, subpath or query still matches; "/mcpx" and differently cased paths do not.
  EXPECT_TRUE(is_endpoint_path("/mcp/", "/mcp"));
  EXPECT_TRUE(is_endpoint_path("/mcp/sub", "/mcp"));
  EXPECT_TRUE(is_endpoint_path("/mcp?x=1", "/mcp"));
  EXPECT_FALSE(is_endpoint_path("/mcpx", "/mcp"));
  EXPECT_FALSE(is_endpoint_path("/", "/mcp"));
  EXPECT_FALSE(is_endpoint_path("/MCP", "/mcp"));
}

}  // namespace
}  // namespace platform::mcp
