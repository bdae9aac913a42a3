// Records decoded the way tool parameters are: members in key order, defaults, optional fields.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/json/parse.hpp"
#include "platform/json/record.hpp"
#include "test_records.hpp"

namespace json = platform::json;

namespace {

// These structs mirror tool argument shapes. Members with an in-class initializer only give the
// starting value, while the field() declarations below decide what is required.
struct ConnectParams {
  std::string serial;
  std::string platform;
};
struct TextParams {
  std::string text;
  bool enter = true;
};
struct TapParams {
  double x = 0, y = 0;
};
struct ScrollParams {
  double x = 0, y = 0, dx = 0, dy = 0;
};
struct LongTapParams {
  double x = 0, y = 0;
  // Being optional, duration_ms may be absent or null; either leaves it empty.
  std::optional<std::uint64_t> duration_ms;
};
struct MacroPlayParams {
  std::string name;
  std::optional<std::uint32_t> repeat;
};
struct FindOnScreenParams {
  std::optional<std::string> text, content_desc, resource_id, class_name;
  std::optional<bool> clickable_only;
};

// by_key makes the decoder visit members in key order, not text order, which decides which failure
// is reported when several members are bad.
const json::RecordOptions kToolArgs{.order = json::MemberOrder::by_key};

template <class R, class... T>
std::string outcome(std::string_view args, const json::Record<R, T...>& rec) {
  // Duplicates are allowed here so that only decoding rules are tested. A parse failure gets a
  // "parse: " prefix to tell it apart from a decode failure.
  auto v = json::parse(args, {.duplicates = json::DuplicateKeys::last_wins});
  if (!v) return "parse: " + v.error().message();
  auto r = json::decode_record(*v, rec, kToolArgs);
  return r ? "ok" : r.error().message();
}

// The third argument to field() is the default used when the key is absent. An explicit null is
// not absence: for "platform" it is a type error.
const auto connect = json::record("ConnectParams", json::field("serial", &ConnectParams::serial),
                                  json::field("platform", &ConnectParams::platform, "android"));
const auto text = json::record("TextParams", json::field("text", &TextParams::text),
                               json::field("enter", &TextParams::enter, true));
const auto tap = json::record("TapParams", json::field("x", &TapParams::x), json::field("y", &TapParams::y));
const auto scroll = json::record("ScrollParams", json::field("x", &ScrollParams::x), json::field("y", &ScrollParams::y),
                                 json::field("dx", &ScrollParams::dx), json::field("dy", &ScrollParams::dy));
const auto longtap =
    json::record("LongTapParams", json::field("x", &LongTapParams::x), json::field("y", &LongTapParams::y),
                 json::field("duration_ms", &LongTapParams::duration_ms));
const auto macro_play = json::record("MacroPlayParams", json::field("name", &MacroPlayParams::name),
                                     json::field("repeat", &MacroPlayParams::repeat));
const auto find = json::record(
    "FindOnScreenParams", json::field("text", &FindOnScreenParams::text),
    json::field("content_desc", &FindOnScreenParams::content_desc),
    json::field("resource_id", &FindOnScreenParams::resource_id),
    json::field("class_name", &FindOnScreenParams::class_name),
    json::field("clickable_only", &FindOnScreenParams::clickable_only));

TEST(Record, ToolArgumentRules) {
  struct Case {
    std::string got;
    std::string_view want;
  };
  // Integer and float forms are kept apart. 1500.0 and 1.5e3 are floats and are refused for u64
  // even though whole, and both print as `1500.0`. 99999999999999999999 exceeds u64, so it parses
  // as a float and prints as `1e+20`. A wrong kind is "invalid type", while an integer out of
  // range for the target, such as -1 or 4294967296 for u32, is "invalid value". In key order
  // "enter" comes before "text" and "x" before "y", which decides the two mixed cases. Without
  // accept_array, an array is refused for a record.
  const Case cases[] = {
      {outcome(R"({"serial": "A1"})", connect), "ok"},
      {outcome(R"({"serial": "A1", "platform": null})", connect), "invalid type: null, expected a string"},
      {outcome(R"({})", connect), "missing field `serial`"},
      {outcome(R"({"text": "hi", "enter": "false"})", text), "invalid type: string \"false\", expected a boolean"},
      {outcome(R"({"text": "hi", "enter": 0})", text), "invalid type: integer `0`, expected a boolean"},
      {outcome(R"({"x": "0.5", "y": 0.5})", tap), "invalid type: string \"0.5\", expected f64"},
      {outcome(R"({"x": 2.5, "y": -1})", tap), "ok"},
      {outcome(R"({"x": 0, "y": 0, "duration_ms": 1500})", longtap), "ok"},
      {outcome(R"({"x": 0, "y": 0, "duration_ms": 1500.0})", longtap),
       "invalid type: floating point `1500.0`, expected u64"},
      {outcome(R"({"x": 0, "y": 0, "duration_ms": 1.5e3})", longtap),
       "invalid type: floating point `1500.0`, expected u64"},
      {outcome(R"({"x": 0, "y": 0, "duration_ms": -1})", longtap), "invalid value: integer `-1`, expected u64"},
      {outcome(R"({"x": 0, "y": 0, "duration_ms": 99999999999999999999})", longtap),
       "invalid type: floating point `1e+20`, expected u64"},
      {outcome(R"({"name": "m", "repeat": 4294967295})", macro_play), "ok"},
      {outcome(R"({"name": "m", "repeat": 4294967296})", macro_play),
       "invalid value: integer `4294967296`, expected u32"},
      {outcome(R"({"name": "m", "repeat": 2.0})", macro_play), "invalid type: floating point `2.0`, expected u32"},
      {outcome(R"({"name": "m", "repeat": -3})", macro_play), "invalid value: integer `-3`, expected u32"},
      {outcome(R"({})", find), "ok"},
      {outcome(R"({"clickable_only": null})", find), "ok"},
      {outcome(R"({"clickable_only": "yes"})", find), "invalid type: string \"yes\", expected a boolean"},
      // the first failing member in key order decides, whatever the text order
      {outcome(R"({"text": 5, "enter": "x"})", text), "invalid type: string \"x\", expected a boolean"},
      {outcome(R"({"y": "b", "x": "a"})", tap), "invalid type: string \"a\", expected f64"},
      // no member fails: missing fields in declaration order
      {outcome(R"({"dy": 0.1})", scroll), "missing field `x`"},
      {outcome(R"({"x": 1, "dy": 0.1})", scroll), "missing field `y`"},
      // a bad value beats a missing field
      {outcome(R"({"dy": "a"})", scroll), "invalid type: string \"a\", expected f64"},
      {outcome(R"(["A1", "ios"])", connect), "invalid type: sequence, expected struct ConnectParams"},
  };
  // Each outcome was computed while building the table, so a failure here shows the produced
  // string next to the expected one.
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(Record, FillsDefaultsAndSkipsUnknownKeys) {
  // Unknown keys are skipped, and so is "Serial", since key matching is case-sensitive. The
  // missing "platform" takes its default "android".
  auto v = json::parse(R"({"serial": "A1", "Serial": "B2", "extra": [1, 2]})");
  ASSERT_TRUE(v);
  auto c = json::decode_record(*v, connect, kToolArgs);
  ASSERT_TRUE(c) << c.error().message();
  EXPECT_EQ(c->serial, "A1");
  EXPECT_EQ(c->platform, "android");

  // Under last_wins the parser keeps "b". "enter" is absent, so its default true applies.
  auto t = json::decode_record(*json::parse(R"({"text": "a", "text": "b"})", {.duplicates = json::DuplicateKeys::last_wins}),
                               text, kToolArgs);
  ASSERT_TRUE(t);
  EXPECT_EQ(t->text, "b");
  EXPECT_TRUE(t->enter);

  // A null for an optional member leaves it empty, not an error.
  auto l = json::decode_record(*json::parse(R"({"x": 1, "y": 0, "duration_ms": null})"), longtap, kToolArgs);
  ASSERT_TRUE(l);
  EXPECT_EQ(l->x, 1.0);
  EXPECT_EQ(l->duration_ms, std::nullopt);

  // An empty object satisfies a record whose members are all optional.
  auto f = json::decode_record(json::Value::object(), find, kToolArgs);
  ASSERT_TRUE(f);
  EXPECT_FALSE(f->text || f->content_desc || f->resource_id || f->class_name || f->clickable_only);
}

TEST(Record, TaggedEventsInEitherForm) {
  using testrec::MacroEvent;
  // The tag may come first or last among the members. The array form puts the tag first, then the
  // members in declaration order (keycode, action); it is accepted because Decode<MacroEvent> sets
  // accept_array.
  auto first = json::decode<MacroEvent>(*json::parse(R"({"type": "key", "keycode": 66, "action": "down"})"));
  auto last = json::decode<MacroEvent>(*json::parse(R"({"keycode": 66, "action": "down", "type": "key"})"));
  auto array = json::decode<MacroEvent>(*json::parse(R"(["key", 66, "down"])"));
  for (const auto* r : {&first, &last, &array}) {
    ASSERT_TRUE(*r) << r->error().message();
    const auto& key = std::get<testrec::Key>(**r);
    EXPECT_EQ(key.keycode, 66u);
    EXPECT_EQ(key.action, "down");
  }
  // "pressure" is not a Touch member and is ignored, just as unknown keys are for plain records.
  auto touch = json::decode<MacroEvent>(*json::parse(R"({"type": "touch", "action": "up", "x": 1, "y": 0, "pressure": 1})"));
  ASSERT_TRUE(touch);
  EXPECT_EQ(std::get<testrec::Touch>(*touch).x, 1.0);
}

TEST(Record, ErrorsCarryTheirPath) {
  // The failing value sits in the second element's nested event, so the path joins field names and
  // array indices.
  auto v = json::parse(R"({"name": "m", "events": [{"timestamp_ms": 1, "event": {"type": "wait", "ms": 1}},
                                                    {"timestamp_ms": 2, "event": {"type": "touch", "action": "down", "x": "a", "y": 0}}]})");
  ASSERT_TRUE(v);
  auto m = json::decode<testrec::Macro>(*v);
  ASSERT_FALSE(m);
  EXPECT_EQ(m.error().path, "events[1].event.x");
  EXPECT_EQ(m.error().message(), "invalid type: string \"a\", expected f64");
  // Besides the message, the error exposes what was found both as a kind and as JSON text, quotes
  // included.
  EXPECT_EQ(m.error().found, json::Found::string);
  EXPECT_EQ(m.error().found_text, "\"a\"");

  // An unknown tag is its own error kind, carrying the tag as subject and the known tags in the
  // order the alternatives were declared.
  auto tag = json::decode<testrec::MacroEvent>(*json::parse(R"({"type": "tap"})"));
  ASSERT_FALSE(tag);
  EXPECT_EQ(tag.error().kind, json::ErrorKind::unknown_variant);
  EXPECT_EQ(tag.error().subject, "tap");
  EXPECT_EQ(tag.error().variants, (std::vector<std::string>{"touch", "text", "key", "scroll", "button", "wait"}));
}

TEST(Record, DuplicateKeysInTextAreRefused) {
  // Under the default policy the parser refuses before any decoding. Column 34 is the closing
  // quote of the second "name".
  auto v = json::parse(R"({"name": "m", "events": [], "name": "n"})");
  ASSERT_FALSE(v);
  EXPECT_EQ(v.error().kind, json::ErrorKind::duplicate_field);
  EXPECT_EQ(v.error().message(), "duplicate field `name` at line 1 column 34");
  // The tag key gets no exemption from duplicate checking, and the subject is the repeated key.
  auto t = json::parse(R"({"type": "wait", "ms": 1, "type": "wait"})");
  ASSERT_FALSE(t);
  EXPECT_EQ(t.error().subject, "type");
}

}  // namespace
