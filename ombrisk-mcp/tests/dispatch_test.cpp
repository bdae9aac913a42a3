// initialize, tools/list and tools/call as a session answers them, with stand-in tool bodies.
#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/strand.hpp>

#include "ombrisk/mcp/server.hpp"
#include "ombrisk/mcp/server_info.hpp"
#include "platform/json/parse.hpp"

#include <fstream>
#include <sstream>

namespace ombrisk::mcp {
namespace {

namespace asio = boost::asio;
using platform::mcp::Reply;
using platform::mcp::Request;
using platform::mcp::Session;

rt::Task<std::string> listed(McpServer&) { co_return "listed"; }
rt::Task<std::expected<std::string, std::string>> picture(McpServer&) { co_return "iVBORw0KGgo="; }
// A failed screenshot answers its error text, which the session turns into an internal error.
rt::Task<std::expected<std::string, std::string>> no_picture(McpServer&) {
  co_return std::unexpected(std::string("No device connected"));
}

class Dispatch : public ::testing::Test {
 protected:
  // Each session gets a fresh McpServer over the fixture's shared state; the default handlers have
  // no tool bodies.
  std::shared_ptr<Session> session(std::shared_ptr<const ToolHandlers> handlers = default_tool_handlers()) {
    auto server = std::make_shared<McpServer>(std::nullopt, shared_, nullptr, HostBridge{}, std::move(handlers));
    return std::make_shared<Session>("s", server);
  }

  // The result or error member of the answer.
  Value ask(Session& s, const std::string& message) {
    // The Request takes the message's id and method, and its params, or null when the message has
    // none.
    auto parsed = json::parse(message);
    EXPECT_TRUE(parsed);
    Request request{(*parsed)["id"], (*parsed)["method"].get<std::string>(),
                    parsed->contains("params") ? (*parsed)["params"] : Value(nullptr)};
    Reply reply;
    bool done = false;
    // The session posts its work to a strand on io_, and the callback records the reply and marks
    // it done.
    s.answer(std::move(request), asio::make_strand(io_), [&](Reply r) {
      reply = std::move(r);
      done = true;
    });
    // restart is needed because an io_context that has run out of work stops running until it is
    // restarted.
    io_.restart();
    // Runs handlers one at a time until the reply has arrived or no work is left.
    while (!done && io_.run_one()) {
    }
    // An empty reply fails here, and "{}" is parsed in its place so the checks that follow still
    // run.
    EXPECT_TRUE(done && reply);
    auto answer = json::parse(reply.value_or("{}"));
    EXPECT_TRUE(answer);
    // The error member when there is one, otherwise the result.
    return answer->contains("error") ? (*answer)["error"] : (*answer)["result"];
  }

  // Wraps the params text in a tools/call request with id 1.
  Value call(Session& s, const std::string& params) {
    return ask(s, R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":)" + params + "}");
  }

  asio::io_context io_;
  McpSharedState shared_;
};

// A parse failure gives an empty object, so later comparisons fail instead of crashing.
Value golden_server_info() {
  std::ifstream in(MORVANTEL_SOURCE_DIR "/ombrisk-mcp/tests/golden/server_info.json");
  std::stringstream text;
  text << in.rdbuf();
  auto parsed = json::parse(text.str());
  EXPECT_TRUE(parsed);
  return parsed.value_or(Value::object());
}

TEST_F(Dispatch, InitializeAnswersToolsOnlyWithTheInstructions) {
  auto s = session();
  Value r = ask(*s, R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18"}})");
  const Value golden = golden_server_info();
  EXPECT_EQ(r["protocolVersion"], "2025-06-18");
  EXPECT_EQ(json::dump(r["capabilities"]), json::dump(golden["capabilities"]));
  EXPECT_EQ(r["instructions"], golden["instructions"]);
  EXPECT_TRUE(r["serverInfo"]["name"].is_string());
  EXPECT_TRUE(r["serverInfo"]["version"].is_string());
}

// Known versions come back unchanged; anything else, later or not a date at all, falls back to
// 2025-06-18, e.g. "2025-11-25" gives "2025-06-18".
TEST_F(Dispatch, NegotiatesTheProtocolVersion) {
  const std::pair<const char*, const char*> cases[] = {
      {"2024-11-05", "2024-11-05"}, {"2025-03-26", "2025-03-26"}, {"2025-06-18", "2025-06-18"},
      {"2025-11-25", "2025-06-18"}, {"2099-01-01", "2025-06-18"},
      {"1.0", "2025-06-18"},  // sorts before, but is no version we speak
  };
  for (auto [asked, agreed] : cases) {
    auto s = session();
    Value r = ask(*s, std::string(R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":")") +
                          asked + R"("}})");
    EXPECT_EQ(r["protocolVersion"], agreed) << asked;
    // The session keeps the agreed version as well as answering it.
    EXPECT_EQ(s->protocol_version(), agreed);
  }
}

TEST_F(Dispatch, ProtocolErrors) {
  auto s = session();
  // Each case is invalid params (-32602): a wrong-case or bare name, missing arguments, an extra
  // task member, an array for arguments, or no name.
  const std::pair<const char*, int> cases[] = {
      {R"({"name":"MORVANTEL_TAP","arguments":{"x":0,"y":0}})", -32602},
      {R"({"name":"tap","arguments":{"x":0,"y":0}})", -32602},
      {R"({"name":"morvantel_tap"})", -32602},
      {R"({"name":"morvantel_tap","arguments":{"x":0,"y":0},"task":{"ttl":1000}})", -32602},
      {R"({"name":"morvantel_tap","arguments":[1]})", -32602},
      {R"({"arguments":{}})", -32602},
  };
  for (auto [params, code] : cases) EXPECT_EQ(call(*s, params)["code"], code) << params;
  // Without arguments the tap record misses `x`; there is no field path, so no field suffix
  // follows.
  EXPECT_EQ(call(*s, R"({"name":"morvantel_tap"})")["message"], "failed to deserialize parameters: missing field `x`");
  EXPECT_FALSE(call(*s, R"({"name":"morvantel_tap"})").contains("data"));
  // Methods the server does not handle give method not found (-32601); ping answers an empty
  // object and prompts/list an empty list.
  EXPECT_EQ(ask(*s, R"({"jsonrpc":"2.0","id":2,"method":"resources/read","params":{}})")["code"], -32601);
  EXPECT_EQ(ask(*s, R"({"jsonrpc":"2.0","id":2,"method":"logging/setLevel","params":{}})")["code"], -32601);
  EXPECT_EQ(json::dump(ask(*s, R"({"jsonrpc":"2.0","id":2,"method":"ping"})")), "{}");
  EXPECT_EQ(json::dump(ask(*s, R"({"jsonrpc":"2.0","id":2,"method":"prompts/list"})")), R"({"prompts":[]})");
}

// With the default table a known tool still fails with -32603 and the text "<name> is not
// available in this build".
TEST_F(Dispatch, AToolWithoutABodyIsNotAvailable) {
  auto s = session();
  Value e = call(*s, R"({"name":"morvantel_tap","arguments":{"x":0.5,"y":0.5}})");
  EXPECT_EQ(e["code"], -32603);
  EXPECT_EQ(e["message"], "morvantel_tap is not available in this build");
}

// Unknown members in the arguments are ignored, and the text result is wrapped as one text content
// item with isError false.
TEST_F(Dispatch, ToolsWithoutParametersIgnoreTheirArguments) {
  auto h = std::make_shared<ToolHandlers>();
  h->list_devices = listed;
  auto s = session(h);
  Value r = call(*s, R"({"name":"morvantel_list_devices","arguments":{"anything":[1,2],"serial":5}})");
  EXPECT_EQ(json::dump(r), R"({"content":[{"type":"text","text":"listed"}],"isError":false})");
}

// Success is a PNG image content item; failure is a JSON-RPC error, not a result with isError
// true.
TEST_F(Dispatch, ScreenshotIsAnImageOrAnInternalError) {
  auto h = std::make_shared<ToolHandlers>();
  h->take_screenshot = picture;
  Value r = call(*session(h), R"({"name":"morvantel_take_screenshot"})");
  EXPECT_EQ(json::dump(r),
            R"({"content":[{"type":"image","data":"iVBORw0KGgo=","mimeType":"image/png"}],"isError":false})");

  h = std::make_shared<ToolHandlers>();
  h->take_screenshot = no_picture;
  Value e = call(*session(h), R"({"name":"morvantel_take_screenshot"})");
  EXPECT_EQ(json::dump(e), R"({"code":-32603,"message":"No device connected"})");
}

}  // namespace
}  // namespace ombrisk::mcp
