// The macro records and their JSON form: both layouts, the array forms and the strict refusals.
#include <gtest/gtest.h>

#include "ombrisk/core/macro.hpp"
#include "platform/json/parse.hpp"

namespace ombrisk::core {
namespace {

// Holds one event of each kind. The name has a quote, a line feed, a tab and non-ASCII text. The
// last entry uses the largest u64 for both the stamp and the wait, so the full 64-bit range must
// survive. The long fraction checks that a float is written with enough digits to read back equal.
const Macro every_kind{
    "Login \"flow\"\n\t中文",
    {
        {0, TouchEvent{"down", 0.25, 1.0}},
        {16, TouchEvent{"move", 0.3, 0.123456789012345}},
        {40, TouchEvent{"up", 0.3, 0.5}},
        {100, TextEvent{"hi\x01/\\"}},
        {120, KeyEvent{66, "down"}},
        {150, ScrollEvent{0.5, 0.5, 0.0, -1.0}},
        {200, ButtonEvent{"volume_up"}},
        {18446744073709551615ull, WaitEvent{18446744073709551615ull}},
    }};

// In the compact layout there are no spaces, the type tag comes first and the other fields follow
// in a fixed order. A float with an integral value keeps a fraction, so 1 is written as 1.0 and 0
// as 0.0.
TEST(MacroJson, CompactLayout) {
  const Macro macro{"m", {{5, KeyEvent{66, "down"}}, {6, TouchEvent{"up", 1, 0}}}};
  EXPECT_EQ(macro_to_json(macro),
            R"({"name":"m","events":[{"timestamp_ms":5,"event":{"type":"key","keycode":66,"action":"down"}},)"
            R"({"timestamp_ms":6,"event":{"type":"touch","action":"up","x":1.0,"y":0.0}}]})");
}

TEST(MacroJson, PrettyLayout) {
  const Macro macro{"m", {{7, WaitEvent{300}}}};
  EXPECT_EQ(macro_to_pretty_json(macro),
            "{\n"
            "  \"name\": \"m\",\n"
            "  \"events\": [\n"
            "    {\n"
            "      \"timestamp_ms\": 7,\n"
            "      \"event\": {\n"
            "        \"type\": \"wait\",\n"
            "        \"ms\": 300\n"
            "      }\n"
            "    }\n"
            "  ]\n"
            "}");
  // An empty event list is written as [] on one line, even in the pretty layout.
  EXPECT_EQ(macro_to_pretty_json(Macro{}), "{\n  \"name\": \"\",\n  \"events\": []\n}");
  EXPECT_EQ(macro_to_json(Macro{}), R"({"name":"","events":[]})");
}

TEST(MacroJson, EveryKindRoundTripsInBothLayouts) {
  for (const auto& text : {macro_to_json(every_kind), macro_to_pretty_json(every_kind)}) {
    const auto read = macro_from_json_text(text);
    ASSERT_TRUE(read) << read.error().message;
    EXPECT_EQ(*read, every_kind);
    // The text read back is written again in the same layout and must match byte for byte, so
    // output is stable across a read and write.
    EXPECT_EQ(text == macro_to_json(every_kind) ? macro_to_json(*read) : macro_to_pretty_json(*read), text);
  }
}

TEST(MacroJson, TextEscapes) {
  const auto text = macro_to_json(Macro{"a\"b\n\tc\x01\x1f/中文", {}});
  EXPECT_EQ(text, R"({"name":"a\"b\n\tc\u0001\u001f/中文","events":[]})");
}

// The type tag may come after the other fields. Unknown members (pressure, note, version) are
// skipped, even when their value is null. Integers are accepted where a float is expected and are
// written back as 1.0 and 0.0.
TEST(MacroJson, TypeAnywhereExtraMembersSkippedIntegralFloats) {
  const auto read = macro_from_json_text(
      R"({"events":[{"event":{"x":1,"y":0,"pressure":0.7,"action":"down","type":"touch"},"timestamp_ms":3,"note":null}],)"
      R"("name":"n","version":2})");
  ASSERT_TRUE(read) << read.error().message;
  EXPECT_EQ(*read, (Macro{"n", {{3, TouchEvent{"down", 1.0, 0.0}}}}));
  EXPECT_EQ(macro_to_json(*read),
            R"({"name":"n","events":[{"timestamp_ms":3,"event":{"type":"touch","action":"down","x":1.0,"y":0.0}}]})");
}

// In the array forms, a macro is [name, events], a timed event is [timestamp, event] and an event
// is [type, fields in declared order]. Object and array forms may be mixed inside one list.
TEST(MacroJson, ArrayForms) {
  const auto read = macro_from_json_text(
      R"(["n", [[1, ["touch", "down", 0.5, 0.5]], [2, ["key", 67, "down"]], {"timestamp_ms": 3, "event": ["wait", 10]}]])");
  ASSERT_TRUE(read) << read.error().message;
  EXPECT_EQ(*read, (Macro{"n", {{1, TouchEvent{"down", 0.5, 0.5}}, {2, KeyEvent{67, "down"}}, {3, WaitEvent{10}}}}));
}

// timed_events_from_json reads a bare list of timed events. An empty array gives an empty vector,
// and an object is refused.
TEST(MacroJson, TimedEventLists) {
  auto empty = timed_events_from_json(platform::json::Value::array());
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
  const auto list = timed_events_from_json(
      platform::json::Value::parse(R"([{"timestamp_ms":1,"event":{"type":"button","button":"home"}}])"));
  ASSERT_TRUE(list);
  EXPECT_EQ(*list, (std::vector<TimedEvent>{{1, ButtonEvent{"home"}}}));
  EXPECT_FALSE(timed_events_from_json(platform::json::Value::object()));
}

struct Refusal {
  std::string name;
  std::string text;
  // Each case passes if this text appears anywhere in the error, because ReadFails searches for it
  // as a substring.
  std::string message;  // what the error must say
};

// Makes gtest print only the case name instead of dumping the struct's bytes.
void PrintTo(const Refusal& r, std::ostream* os) { *os << r.name; }

class MacroRefusal : public ::testing::TestWithParam<Refusal> {};

// Wraps one event's JSON in a macro with a single entry at timestamp 1, so each refusal case
// differs only in the event.
std::string with_event(const std::string& event) {
  return R"({"name":"m","events":[{"timestamp_ms":1,"event":)" + event + "}]}";
}

TEST_P(MacroRefusal, ReadFails) {
  const auto read = macro_from_json_text(GetParam().text);
  ASSERT_FALSE(read);
  EXPECT_NE(read.error().message.find(GetParam().message), std::string::npos) << read.error().message;
}

// The type tag is case-sensitive. Integer fields refuse a fraction (even 66.0) and an exponent
// (1e3). 4294967296 is one above the u32 maximum. A null string, a negative u64, a duplicate key
// at any level, and arrays of the wrong length are all refused.
INSTANTIATE_TEST_SUITE_P(
    Cases, MacroRefusal,
    ::testing::Values(
        Refusal{"TypeInCapitals", with_event(R"({"type":"Touch","action":"down","x":0,"y":0})"),
                "unknown variant `Touch`, expected one of `touch`, `text`, `key`, `scroll`, `button`, `wait`"},
        Refusal{"UnknownType", with_event(R"({"type":"tap"})"),
                "unknown variant `tap`, expected one of `touch`, `text`, `key`, `scroll`, `button`, `wait`"},
        Refusal{"TypeNotText", with_event(R"({"type":3})"), "invalid type: integer `3`"},
        Refusal{"TypeMissing", with_event(R"({"ms":3})"), "missing field `type`"},
        Refusal{"TouchWithoutY", with_event(R"({"type":"touch","action":"down","x":0})"), "missing field `y`"},
        Refusal{"KeycodeWithFraction", with_event(R"({"type":"key","keycode":66.0,"action":"down"})"),
                "invalid type: floating point `66.0`, expected u32"},
        Refusal{"KeycodeTooLarge", with_event(R"({"type":"key","keycode":4294967296,"action":"down"})"),
                "expected u32"},
        Refusal{"NegativeWait", with_event(R"({"type":"wait","ms":-5})"), "invalid value: integer `-5`, expected u64"},
        Refusal{"TimestampWithExponent", R"({"name":"m","events":[{"timestamp_ms":1e3,"event":{"type":"wait","ms":1}}]})",
                "expected u64"},
        Refusal{"EventMissing", R"({"name":"m","events":[{"timestamp_ms":1}]})", "missing field `event`"},
        Refusal{"NullField", with_event(R"({"type":"text","text":null})"), "invalid type: null"},
        Refusal{"NameMissing", R"({"events":[]})", "missing field `name`"},
        Refusal{"EventsNotArray", R"({"name":"m","events":{}})", "invalid type: map"},
        Refusal{"DuplicateKey", R"({"name":"m","name":"n","events":[]})", "duplicate field `name`"},
        Refusal{"DuplicateType", with_event(R"({"type":"wait","type":"wait","ms":1})"), "duplicate field `type`"},
        Refusal{"ArrayEventTooLong", with_event(R"(["wait",1,2])"), "invalid length"},
        Refusal{"ArrayMacroTooShort", R"(["m"])", "invalid length"},
        Refusal{"NotJson", R"({"name":)", "line 1"},
        Refusal{"NotAnObject", R"("macro")", "invalid type: string"}),
    [](const auto& info) { return info.param.name; });

TEST(MacroJson, ErrorsNameWhereTheFaultIs) {
  const auto read = macro_from_json_text(with_event(R"({"type":"key","keycode":-1,"action":"down"})"));
  ASSERT_FALSE(read);
  // The error carries the path down to the bad field, here the keycode of the first event.
  EXPECT_NE(read.error().message.find("events[0].event.keycode"), std::string::npos) << read.error().message;
}

// A parsed command argument goes through the same reader.
TEST(MacroJson, FromParsedValue) {
  // macro_from_json and decode<Macro> take an already parsed Value and must agree with the text
  // reader.
  const auto value = platform::json::parse(macro_to_json(every_kind));
  ASSERT_TRUE(value);
  EXPECT_EQ(macro_from_json(*value), every_kind);
  EXPECT_EQ(platform::json::decode<Macro>(*value), every_kind);
}

}  // namespace
}  // namespace ombrisk::core
