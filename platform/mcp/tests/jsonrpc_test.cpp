/*
 * Feeds a table of raw bodies to decode_message and checks how each is classified: as a request or
 * notification with its method, as a response, or as the numeric error code. Also checks that an
 * id read before a bad field survives into the error. The encoder tests check that replies write
 * jsonrpc, id and then result or error, in that order.
 */
#include "platform/mcp/jsonrpc.hpp"

#include <gtest/gtest.h>

#include <string>

namespace platform::mcp {
namespace {

struct Case {
  std::string body;
  // Matched against the string that describe produces.
  std::string expected;  // "request <method>", "notification <method>", "response", or the error code
};

// Found by gtest to print parameters; it keeps cases such as the 100000-bracket body short in the
// output.
void PrintTo(const Case& c, std::ostream* out) {
  *out << (c.body.size() > 60 ? c.body.substr(0, 60) + "..." : c.body);
}

std::string describe(const std::expected<Message, DecodeFailure>& m) {
  // A failure is reduced to its JSON-RPC code: -32600 for an invalid request, -32700 for a parse
  // error.
  if (!m) return std::to_string(m.error().error.code);
  if (auto* r = std::get_if<Request>(&*m)) return "request " + r->method;
  if (auto* n = std::get_if<Notification>(&*m)) return "notification " + n->method;
  return "response";
}

class Decoding : public ::testing::TestWithParam<Case> {};

TEST_P(Decoding, Classifies) { EXPECT_EQ(describe(decode_message(GetParam().body)), GetParam().expected) << GetParam().body; }

// Batches, non-objects, a missing or wrong jsonrpc field, fractional or null ids, a non-string
// method and a body with no method all count as invalid requests; truncated JSON, an empty body,
// an invalid UTF-8 byte and very deep nesting count as parse errors.
INSTANTIATE_TEST_SUITE_P(
    Table, Decoding,
    ::testing::Values(Case{R"({"jsonrpc":"2.0","id":1,"method":"ping"})", "request ping"},
                      Case{R"({"jsonrpc":"2.0","id":"a","method":"tools/list","params":{}})", "request tools/list"},
                      Case{R"({"jsonrpc":"2.0","method":"notifications/initialized"})",
                           "notification notifications/initialized"},
                      Case{R"({"jsonrpc":"2.0","id":4,"result":{}})", "response"},
                      Case{R"({"jsonrpc":"2.0","id":4,"error":{"code":1,"message":"x"}})", "response"},
                      Case{R"([{"jsonrpc":"2.0","id":1,"method":"ping"}])", "-32600"},
                      Case{R"("ping")", "-32600"},
                      Case{R"({"id":1,"method":"ping"})", "-32600"},
                      Case{R"({"jsonrpc":"1.0","id":1,"method":"ping"})", "-32600"},
                      Case{R"({"jsonrpc":"2.0","id":1.5,"method":"ping"})", "-32600"},
                      Case{R"({"jsonrpc":"2.0","id":null,"method":"ping"})", "-32600"},
                      Case{R"({"jsonrpc":"2.0","id":1,"method":7})", "-32600"},
                      Case{R"({"jsonrpc":"2.0","id":1})", "-32600"},
                      Case{R"({"jsonrpc":"2.0","id":1,"method":"ping")", "-32700"},
                      Case{"", "-32700"},
                      Case{"{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"\xff\"}", "-32700"},
                      Case{std::string(100000, '['), "-32700"},
                      // a repeated key counts with its last value
                      Case{R"({"jsonrpc":"2.0","id":1,"method":"a","method":"b"})", "request b"}));

// The id read before the bad method is kept so the error reply can name it.
TEST(Decoding, KeepsTheIdForErrorsAfterIt) {
  auto m = decode_message(R"({"jsonrpc":"2.0","id":"x7","method":3})");
  ASSERT_FALSE(m);
  EXPECT_EQ(m.error().id, "x7");
}

TEST(Encoding, WritesEnvelopesInOrder) {
  EXPECT_EQ(encode_result(Value(3), Value::object()), R"({"jsonrpc":"2.0","id":3,"result":{}})");
  EXPECT_EQ(encode_error(Value("a"), {-32601, "Method not found: x"}),
            R"({"jsonrpc":"2.0","id":"a","error":{"code":-32601,"message":"Method not found: x"}})");
  // A null id, as used when no id could be read, is written as JSON null.
  EXPECT_EQ(encode_error(nullptr, {-32700, "Parse error"}),
            R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"Parse error"}})");
}

}  // namespace
}  // namespace platform::mcp
