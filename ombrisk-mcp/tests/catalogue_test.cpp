// The catalogue against the checked-in tools/list answer, byte for byte (so key order too).
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "ombrisk/mcp/catalogue.hpp"
#include "ombrisk/mcp/server.hpp"
#include "platform/json/parse.hpp"

namespace ombrisk::mcp {
namespace {

// A missing file yields empty text, which then fails the parse assertion in the test that reads
// it.
std::string read_golden() {
  std::ifstream in(MORVANTEL_SOURCE_DIR "/ombrisk-mcp/tests/golden/tools_list.json");
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The static shared state outlives every server made here; the servers have no scrcpy path, a null
// kestrova client and the default handlers, since the catalogue needs no tool bodies.
std::unique_ptr<McpServer> new_server() {
  static const McpSharedState shared;
  return std::make_unique<McpServer>(std::nullopt, shared, nullptr, HostBridge{}, default_tool_handlers());
}

TEST(Catalogue, ListsTheGoldenToolsInOrder) {
  auto golden = json::parse(read_golden());
  ASSERT_TRUE(golden) << golden.error().message();
  auto server = new_server();
  // The golden text is parsed and dumped again, so both sides go through json::dump and the
  // comparison covers key order byte for byte.
  EXPECT_EQ(server->tool_router().list_result_text(), json::dump(*golden));
}

TEST(Catalogue, HasTwentySevenToolsEachWithThreeMembers) {
  auto server = new_server();
  auto listing = json::parse(server->tool_router().list_result_text());
  ASSERT_TRUE(listing);
  const auto& tools = (*listing)["tools"];
  ASSERT_EQ(tools.size(), TOOL_COUNT);
  for (const auto& tool : tools) {
    std::vector<std::string> keys;
    for (const auto& [k, v] : tool.items()) keys.push_back(k);
    // Each tool must have exactly these three members, in this order.
    EXPECT_EQ(keys, (std::vector<std::string>{"name", "description", "inputSchema"}));
    EXPECT_TRUE(tool["name"].get<std::string>().starts_with("morvantel_"));
  }
}

TEST(Catalogue, ToolPairsShareOneSchemaAndSessionsShareSchemas) {
  auto a = new_server();
  auto b = new_server();
  // The expectations below hold only for the very same schema object, not for equal content: two
  // separately made empty schemas compare unequal.
  auto schema = [](const McpServer& s, std::string_view name) { return s.tool_router().find(name)->tool.input_schema; };
  EXPECT_EQ(schema(*a, "morvantel_wifi_connect"), schema(*a, "morvantel_wifi_disconnect"));
  EXPECT_EQ(schema(*a, "morvantel_macro_record"), schema(*a, "morvantel_macro_delete"));
  EXPECT_NE(schema(*a, "morvantel_wifi_enable"), schema(*a, "morvantel_get_device_ip"));
  // Two separate servers get the same tap schema, so schemas outlive a single session.
  EXPECT_EQ(schema(*a, "morvantel_tap"), schema(*b, "morvantel_tap"));
  // empty schemas are made anew for every registration
  EXPECT_NE(schema(*a, "morvantel_list_devices"), schema(*a, "morvantel_macro_list"));
}

// find matches whole names only, case-sensitively: no upper-case form, bare name or prefix is
// found.
TEST(Catalogue, LookupIsExact) {
  auto server = new_server();
  const auto& router = server->tool_router();
  EXPECT_NE(router.find("morvantel_tap"), nullptr);
  EXPECT_EQ(router.find("MORVANTEL_TAP"), nullptr);
  EXPECT_EQ(router.find("tap"), nullptr);
  EXPECT_EQ(router.find("morvantel_ta"), nullptr);
}

}  // namespace
}  // namespace ombrisk::mcp
