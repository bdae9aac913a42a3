// Decoding of the tools' parameter records: one table of arguments and what they decode to.
#include <gtest/gtest.h>

#include <functional>

#include "ombrisk/mcp/params.hpp"
#include "platform/json/parse.hpp"

namespace ombrisk::mcp {
namespace {

// The decoded record written back as JSON through its own field list, so a case can state
// every field it expects.
template <class R>
Value to_value(const R& record) {
  // The fields are written in declaration order, as the expected texts show: Connect gives
  // "serial" before "platform".
  Value out = Value::object();
  // std::apply unpacks the field list, and the comma fold runs the inner lambda once per field,
  // left to right.
  std::apply(
      [&](const auto&... p) {
        (
            [&] {
              // Each field entry carries a pointer to member, read from the decoded record here.
              const auto& v = record.*(p.field.member);
              // Chosen at compile time: an empty optional becomes null, a filled one its value,
              // e.g. duration_ms absent gives "duration_ms":null.
              if constexpr (json::detail::is_optional<std::remove_cvref_t<decltype(v)>>::value) {
                out[std::string(p.field.name)] = v ? Value(*v) : Value(nullptr);
              } else {
                out[std::string(p.field.name)] = v;
              }
            }(),
            ...);
      },
      R::fields().params);
  return out;
}

using Decoder = std::function<std::string(const Value&)>;

template <class R>
Decoder decoder() {
  // Success gives the record dumped as JSON; failure gives the full message, lead included, so
  // both compare as plain text.
  return [](const Value& args) {
    auto r = decode_params<R>(args);
    return r ? json::dump(to_value(*r)) : params_error_message(r.error());
  };
}

struct Case {
  const char* record;
  Decoder decode;
  const char* arguments;  // JSON text; "" for a call without arguments
  const char* expected;   // the record as JSON, or the invalid-params message
};

// Lets gtest print a case readably; a call without arguments shows as "(none)".
void PrintTo(const Case& c, std::ostream* out) { *out << c.record << " " << (*c.arguments ? c.arguments : "(none)"); }

// The prefix that params_error_message puts before every decoding error.
const char* lead = "failed to deserialize parameters: ";

std::string error(const std::string& text) { return lead + text; }

class ParamsDecoding : public ::testing::TestWithParam<Case> {};

TEST_P(ParamsDecoding, DecodesAsTheRecordSays) {
  const Case& c = GetParam();
  // Null stands for a call without arguments; for Connect, "" and "{}" both give "missing field
  // `serial`".
  Value args = nullptr;
  if (*c.arguments) {
    // last_wins lets the repeated-key case reach the decoder, so {"text":"a","text":"b"} decodes
    // to "b".
    auto parsed = json::parse(c.arguments, {.duplicates = json::DuplicateKeys::last_wins});
    ASSERT_TRUE(parsed) << parsed.error().message();
    args = std::move(*parsed);
  }
  std::string expected = c.expected;
  // An expected text not starting with "{" is an error message and gets the lead, e.g. "missing
  // field `x`" becomes "failed to deserialize parameters: missing field `x`".
  if (!expected.starts_with("{")) expected = error(expected);
  EXPECT_EQ(c.decode(args), expected) << c.record << " " << c.arguments;
}

// 18446744073709551615 is the u64 maximum; one more is parsed as a float and refused as floating
// point, while 4294967296, one past the u32 maximum, is refused as an invalid value. 1.5e3 is a
// float even though its value is whole. When keys fail, "enter" sorts before "text" and "x" before
// "y" in byte order, so those fields are reported whatever the order in the text. Missing fields
// are reported only after that, in declaration order.
INSTANTIATE_TEST_SUITE_P(
    Table, ParamsDecoding,
    ::testing::Values(
        // decoder defaults; null is not absence for a defaulted field
        Case{"Connect", decoder<ConnectParams>(), R"({"serial":"A1"})", R"({"serial":"A1","platform":"android"})"},
        Case{"Connect", decoder<ConnectParams>(), R"({"serial":"A1","platform":null})",
             "invalid type: null, expected a string (field `platform`)"},
        Case{"Connect", decoder<ConnectParams>(), "", "missing field `serial`"},
        Case{"Connect", decoder<ConnectParams>(), "{}", "missing field `serial`"},
        Case{"Text", decoder<TextParams>(), R"({"text":"hi"})", R"({"text":"hi","enter":true})"},
        Case{"Text", decoder<TextParams>(), R"({"text":"hi","enter":false})", R"({"text":"hi","enter":false})"},
        Case{"Text", decoder<TextParams>(), R"({"text":"hi","enter":"false"})",
             "invalid type: string \"false\", expected a boolean (field `enter`)"},
        Case{"Text", decoder<TextParams>(), R"({"text":"hi","enter":1})",
             "invalid type: integer `1`, expected a boolean (field `enter`)"},
        Case{"OpenUrl", decoder<OpenUrlParams>(), R"({"url":"u"})",
             R"({"url":"u","browser_package":null,"use_system_handler":false})"},
        Case{"UnicodeText", decoder<UnicodeTextParams>(), R"({"text":"你好","method":null})",
             R"({"text":"你好","method":null,"enter":true})"},
        Case{"UnicodeText", decoder<UnicodeTextParams>(), R"({"text":"t","method":7})",
             "invalid type: integer `7`, expected a string (field `method`)"},
        // floats: any number, integers converted; no strings
        Case{"Tap", decoder<TapParams>(), R"({"x":1,"y":0})", R"({"x":1.0,"y":0.0})"},
        Case{"Tap", decoder<TapParams>(), R"({"x":"0.5","y":0.5})",
             "invalid type: string \"0.5\", expected f64 (field `x`)"},
        Case{"Tap", decoder<TapParams>(), R"({"x":2.5,"y":-1})", R"({"x":2.5,"y":-1.0})"},
        Case{"Tap", decoder<TapParams>(), R"({"x":null,"y":0})", "invalid type: null, expected f64 (field `x`)"},
        // 64-bit unsigned: integer literals only
        Case{"LongTap", decoder<LongTapParams>(), R"({"x":0,"y":0,"duration_ms":1500})",
             R"({"x":0.0,"y":0.0,"duration_ms":1500})"},
        Case{"LongTap", decoder<LongTapParams>(), R"({"x":0,"y":0,"duration_ms":1500.0})",
             "invalid type: floating point `1500.0`, expected u64 (field `duration_ms`)"},
        Case{"LongTap", decoder<LongTapParams>(), R"({"x":0,"y":0,"duration_ms":1.5e3})",
             "invalid type: floating point `1500.0`, expected u64 (field `duration_ms`)"},
        Case{"LongTap", decoder<LongTapParams>(), R"({"x":0,"y":0,"duration_ms":-1})",
             "invalid value: integer `-1`, expected u64 (field `duration_ms`)"},
        Case{"LongTap", decoder<LongTapParams>(), R"({"x":0,"y":0,"duration_ms":null})",
             R"({"x":0.0,"y":0.0,"duration_ms":null})"},
        Case{"LongTap", decoder<LongTapParams>(), R"({"x":0,"y":0})", R"({"x":0.0,"y":0.0,"duration_ms":null})"},
        Case{"Swipe", decoder<SwipeParams>(),
             R"({"from_x":0,"from_y":0,"to_x":1,"to_y":1,"duration_ms":18446744073709551615})",
             R"({"from_x":0.0,"from_y":0.0,"to_x":1.0,"to_y":1.0,"duration_ms":18446744073709551615})"},
        Case{"Swipe", decoder<SwipeParams>(),
             R"({"from_x":0,"from_y":0,"to_x":1,"to_y":1,"duration_ms":18446744073709551616})",
             "invalid type: floating point `1.8446744073709552e+19`, expected u64 (field `duration_ms`)"},
        // 32-bit unsigned
        Case{"MacroPlay", decoder<MacroPlayParams>(), R"({"name":"m","repeat":4294967295})",
             R"({"name":"m","repeat":4294967295})"},
        Case{"MacroPlay", decoder<MacroPlayParams>(), R"({"name":"m","repeat":4294967296})",
             "invalid value: integer `4294967296`, expected u32 (field `repeat`)"},
        Case{"MacroPlay", decoder<MacroPlayParams>(), R"({"name":"m","repeat":-3})",
             "invalid value: integer `-3`, expected u32 (field `repeat`)"},
        Case{"MacroPlay", decoder<MacroPlayParams>(), R"({"name":"m","repeat":2.0})",
             "invalid type: floating point `2.0`, expected u32 (field `repeat`)"},
        Case{"MacroPlay", decoder<MacroPlayParams>(), R"({"name":"m","repeat":0})", R"({"name":"m","repeat":0})"},
        // all optional
        Case{"FindOnScreen", decoder<FindOnScreenParams>(), "",
             R"({"text":null,"content_desc":null,"resource_id":null,"class_name":null,"clickable_only":null})"},
        Case{"FindOnScreen", decoder<FindOnScreenParams>(), R"({"clickable_only":null})",
             R"({"text":null,"content_desc":null,"resource_id":null,"class_name":null,"clickable_only":null})"},
        Case{"FindOnScreen", decoder<FindOnScreenParams>(), R"({"clickable_only":"true"})",
             "invalid type: string \"true\", expected a boolean (field `clickable_only`)"},
        // unknown keys skipped; exact, case-sensitive names; a repeated key keeps its last value
        Case{"Serial", decoder<SerialParams>(), R"({"serial":"A1","Serial":"B2","extra":[1,2]})",
             R"({"serial":"A1"})"},
        Case{"Text", decoder<TextParams>(), R"({"text":"a","text":"b"})", R"({"text":"b","enter":true})"},
        // the first failing member in byte order of the keys decides
        Case{"Text", decoder<TextParams>(), R"({"text":5,"enter":"x"})",
             "invalid type: string \"x\", expected a boolean (field `enter`)"},
        Case{"Tap", decoder<TapParams>(), R"({"y":"b","x":"a"})",
             "invalid type: string \"a\", expected f64 (field `x`)"},
        // then missing fields in declaration order
        Case{"Scroll", decoder<ScrollParams>(), R"({"dy":0.1})", "missing field `x`"},
        Case{"Touch", decoder<TouchParams>(), R"({"x":0.5,"y":0.5})", "missing field `action`"},
        Case{"Shell", decoder<ShellParams>(), R"({"command":""})", R"({"command":""})"},
        Case{"Shell", decoder<ShellParams>(), R"({"command":["ls"]})",
             "invalid type: sequence, expected a string (field `command`)"}));

}  // namespace
}  // namespace ombrisk::mcp
