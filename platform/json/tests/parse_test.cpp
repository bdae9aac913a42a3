/*
 * Checks what json::parse accepts, how it classifies numbers, and how it reports failures. Most
 * failure checks compare the whole message through fault(), so message wording and 1-based line
 * and column positions are part of what is tested. Duplicate keys are refused by default, and
 * last_wins keeps the first position but takes the last value. Nesting depth is capped, 128 by
 * default. Error text must be ASCII even when the input is not.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/json/parse.hpp"

namespace json = platform::json;

namespace {

// Collapses a parse result to one comparable string: "ok" on success, otherwise the error's full
// message including its position.
std::string fault(std::string_view text, json::ParseOptions options = {}) {
  auto r = json::parse(text, options);
  return r ? std::string("ok") : r.error().message();
}

TEST(Parse, KeepsNumberForms) {
  // A fraction or exponent makes a float even when the value is whole (66.0, 1e3). 2^64-1 still
  // fits an unsigned integer, while 2^64 falls back to a float. -0 stays an integer.
  auto v = json::parse(R"([66, -1, 66.0, 1e3, 18446744073709551615, 18446744073709551616, -0])");
  ASSERT_TRUE(v) << v.error().message();
  EXPECT_TRUE((*v)[0].is_number_unsigned());
  EXPECT_TRUE((*v)[1].is_number_integer() && !(*v)[1].is_number_unsigned());
  EXPECT_TRUE((*v)[2].is_number_float());
  EXPECT_TRUE((*v)[3].is_number_float());
  EXPECT_EQ((*v)[4].get<std::uint64_t>(), 18446744073709551615ull);
  EXPECT_TRUE((*v)[5].is_number_float());  // beyond 64 bits: no longer an integer
  EXPECT_TRUE((*v)[6].is_number_integer());
}

TEST(Parse, KeepsMemberOrder) {
  auto v = json::parse(R"({"z": 1, "a": 2, "m": {"y": 1, "b": 2}})");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->dump(), R"({"z":1,"a":2,"m":{"y":1,"b":2}})");
}

TEST(Parse, RefusesDuplicateKeysWithTheirPosition) {
  // Columns are 1-based and point at the closing quote of the repeated key: in the first text the
  // second "name" spans columns 15 to 20.
  EXPECT_EQ(fault(R"({"name": "a", "name": "b"})"), "duplicate field `name` at line 1 column 20");
  EXPECT_EQ(fault("{\"a\": {\n  \"x\": 1,\n  \"x\": 2}}"), "duplicate field `x` at line 3 column 5");
  // The same key in two different objects is no duplicate.
  EXPECT_EQ(fault(R"([{"a": 1}, {"a": 2}, {"b": {"a": 3}, "a": 4}])"), "ok");
}

// "text" keeps its first slot, ahead of "enter", and takes its last value "b". The object given in
// between is dropped entirely.
TEST(Parse, LastWinsKeepsTheFirstPosition) {
  auto v = json::parse(R"({"text": "a", "enter": true, "text": {"deep": [1]}, "text": "b"})",
                       {.duplicates = json::DuplicateKeys::last_wins});
  ASSERT_TRUE(v) << v.error().message();
  EXPECT_EQ(v->dump(), R"({"text":"b","enter":true})");
}

TEST(Parse, LimitsNestingWithoutRecursion) {
  // 128 nested arrays are the most the default limit allows, and the 129th '[' at column 129 is
  // where it fails.
  std::string ok(128, '[');
  ok += std::string(128, ']');
  EXPECT_EQ(fault(ok), "ok");
  std::string deep(129, '[');
  deep += std::string(129, ']');
  EXPECT_EQ(fault(deep), "recursion limit exceeded at line 1 column 129");
  // A hostile input far beyond any stack.
  EXPECT_NE(fault(std::string(1'000'000, '[')), "ok");
  // Deep objects hit the same limit as arrays, and the expected result is a too_deep error rather
  // than a crash.
  std::string objects;
  for (int i = 0; i < 200'000; ++i) objects += "{\"a\":";
  EXPECT_EQ(json::parse(objects).error().kind, json::ErrorKind::too_deep);
  // With max_depth 3, the object, array and object at columns 1, 6 and 7 fit. The fourth level,
  // the '[' at column 12, fails.
  EXPECT_EQ(fault(R"({"a":[{"b":[1]}]})", {.max_depth = 3}), "recursion limit exceeded at line 1 column 12");
}

TEST(Parse, SyntaxFaultsNameTheirPlace) {
  struct Case {
    std::string_view text;
    std::string_view starts;  // message prefix
    std::string_view where;   // position suffix
  };
  // Comments, raw 0xff bytes inside strings, NaN and numbers too large for a double are all
  // rejected. An unfinished array reports one column past the end of the text.
  const Case cases[] = {
      {"", "syntax error while parsing value", "at line 1 column 1"},
      {"{\"a\": 1,}", "syntax error while parsing object key", "at line 1 column 9"},
      {"[1, 2", "syntax error while parsing array", "at line 1 column 6"},
      {"{\"a\": 1} x", "syntax error while parsing value", "at line 1 column 10"},
      {"[1,\n tru]", "syntax error while parsing value", "at line 2 column 5"},
      {"// c\n1", "syntax error while parsing value", "at line 1 column 1"},
      {"\"\xff\"", "syntax error while parsing value", "at line 1 column 2"},
      {"[1e400]", "number overflow parsing '1e400'", "at line 1 column 6"},
      {"[NaN]", "syntax error while parsing value", "at line 1 column 2"},
  };
  for (const auto& c : cases) {
    auto r = json::parse(c.text);
    ASSERT_FALSE(r) << c.text;
    const auto text = r.error().message();
    EXPECT_EQ(r.error().kind, json::ErrorKind::syntax) << text;
    EXPECT_TRUE(text.starts_with(c.starts)) << text;
    EXPECT_TRUE(text.ends_with(c.where)) << text;
    // The \xff case must not echo its raw byte into the message.
    for (unsigned char ch : text) EXPECT_LT(ch, 0x80) << text;  // echoed bytes are masked
  }
}

TEST(Parse, AcceptsUnicodeAndSurroundingWhiteSpace) {
  auto v = json::parse(" \n{\"t\": \"\xe4\xb8\xad \\u00e9 \\ud83d\\ude00\"}\r\n");
  ASSERT_TRUE(v) << v.error().message();
  EXPECT_EQ((*v)["t"], "\xe4\xb8\xad \xc3\xa9 \xf0\x9f\x98\x80");
  // A high surrogate with no low surrogate after it makes the whole parse fail.
  EXPECT_FALSE(json::parse(R"(["\ud800"])"));  // lone surrogate
}

}  // namespace
