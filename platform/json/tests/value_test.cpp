/*
 * Checks that dump and dump_pretty format floats with a fraction in a form that parses back
 * exactly, escape only what JSON requires, replace invalid UTF-8 instead of throwing, and write
 * object members in insertion order in both layouts.
 */
#include <gtest/gtest.h>

#include "platform/json/parse.hpp"
#include "platform/json/value.hpp"

namespace json = platform::json;

namespace {

TEST(Dump, FloatsKeepAFractionAndRoundTrip) {
  // Whole floats keep ".0" so they parse back as floats, and -0.0 keeps its sign.
  // 0.30000000000000004 shows all the digits needed to round-trip, and the smallest subnormal uses
  // an exponent.
  const std::pair<double, std::string_view> cases[] = {
      {1.0, "1.0"}, {0.0, "0.0"}, {-0.0, "-0.0"}, {0.1, "0.1"}, {1000.0, "1000.0"},
      {0.30000000000000004, "0.30000000000000004"}, {-2.5, "-2.5"}, {5e-324, "5e-324"},
  };
  for (const auto& [d, text] : cases) {
    EXPECT_EQ(json::dump(json::Value(d)), text);
    EXPECT_EQ(json::parse(text)->get<double>(), d);
  }
  // The largest u64 prints as a plain integer, not as a float.
  EXPECT_EQ(json::dump(json::Value(std::uint64_t{18446744073709551615ull})), "18446744073709551615");
}

TEST(Dump, EscapesOnlyWhatJsonNeeds) {
  json::Value v = "q\" b\\ \b\f\n\r\t \x01\x1f / \xe4\xb8\xad\xe6\x96\x87";
  EXPECT_EQ(json::dump(v), "\"q\\\" b\\\\ \\b\\f\\n\\r\\t \\u0001\\u001f / \xe4\xb8\xad\xe6\x96\x87\"");
  EXPECT_EQ(json::parse(json::dump(v)).value(), v);
}

TEST(Dump, InvalidUtf8IsReplacedNotThrown) {
  // The stray 0xff byte becomes the UTF-8 bytes of U+FFFD, and the bytes around it are kept.
  json::Value v = std::string("a\xff" "b");
  EXPECT_EQ(json::dump(v), "\"a\xef\xbf\xbd" "b\"");
}

TEST(Dump, LayoutsKeepInsertionOrder) {
  json::Value v;
  v["name"] = "m";
  v["events"] = json::Value::array();
  // A braced list of key-value pairs builds an object in the given order. 2.0 stays a float and
  // dumps as "2.0".
  v["nested"] = {{"z", 1}, {"a", json::Value::object()}, {"list", {1, 2.0}}};
  EXPECT_EQ(json::dump(v), R"({"name":"m","events":[],"nested":{"z":1,"a":{},"list":[1,2.0]}})");
  // The pretty layout indents two spaces per level and puts each element on its own line. Empty
  // containers stay on one line as [] and {}.
  EXPECT_EQ(json::dump_pretty(v),
            "{\n"
            "  \"name\": \"m\",\n"
            "  \"events\": [],\n"
            "  \"nested\": {\n"
            "    \"z\": 1,\n"
            "    \"a\": {},\n"
            "    \"list\": [\n"
            "      1,\n"
            "      2.0\n"
            "    ]\n"
            "  }\n"
            "}");
}

}  // namespace
