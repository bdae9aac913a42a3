// Argument errors of UI commands, with the exact texts the UI shows.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <string>

#include "platform/json/command_args.hpp"
#include "platform/json/parse.hpp"
#include "test_records.hpp"

namespace json = platform::json;

namespace {

// Names a key the command must find. T lives only in the type, where it selects the decoder that
// CommandArgs::required uses.
template <class T>
struct Req {
  std::string_view key;
};
// Names a key that may be absent or null. read() sends it to CommandArgs::optional, so only a
// present, non-null value of the wrong kind fails.
template <class T>
struct Opt {
  std::string_view key;
};

// Yields nullopt when the key decodes; otherwise it yields the full ArgError text, which is what
// the UI shows.
template <class T>
std::optional<std::string> read(const json::CommandArgs& a, Req<T> r) {
  auto v = a.required<T>(r.key);
  return v ? std::nullopt : std::optional(v.error().message());
}
// Same as above for optional keys. A successful read discards the value, since only the first
// error text matters here.
template <class T>
std::optional<std::string> read(const json::CommandArgs& a, Opt<T> r) {
  auto v = a.optional<T>(r.key);
  return v ? std::nullopt : std::optional(v.error().message());
}

// Reads the arguments in the order given, as a command task does; "ok" or the first error text.
template <class... A>
std::string read_in_order(const json::CommandArgs& a, A... args) {
  // The || fold stops at the first read that returns a message, so later keys are never decoded
  // and their faults stay hidden. With no keys the empty fold is false and the answer is "ok".
  std::optional<std::string> err;
  (void)(... || (err = read(a, args)).has_value());
  return err.value_or("ok");
}

using u16 = std::uint16_t;
using u32 = std::uint32_t;
using u64 = std::uint64_t;
using text = std::string;

// Each entry reads its keys in a fixed order with fixed types. That order, not the payload's,
// decides which fault is reported when several keys are wrong.
const std::map<std::string, std::function<std::string(const json::CommandArgs&)>, std::less<>> commands = {
    {"send_key", [](auto& a) { return read_in_order(a, Req<u32>{"keycode"}, Req<text>{"action"}); }},
    {"send_touch",
     [](auto& a) { return read_in_order(a, Req<text>{"action"}, Req<double>{"x"}, Req<double>{"y"}); }},
    {"send_text",
     [](auto& a) { return read_in_order(a, Req<text>{"text"}, Opt<bool>{"enter"}, Opt<text>{"method"}); }},
    {"start_mcp_server", [](auto& a) { return read_in_order(a, Req<u16>{"port"}); }},
    {"mcp_frame_reply", [](auto& a) { return read_in_order(a, Req<u64>{"id"}, Opt<text>{"data"}); }},
    {"set_kestrova",
     [](auto& a) { return read_in_order(a, Opt<text>{"host"}, Opt<u16>{"port"}, Opt<text>{"pin"}); }},
    {"connect_device",
     [](auto& a) {
       // settings is a whole record, so its inner faults (missing field, wrong kind, wrong length)
       // appear as the text after the colon. The inner field path does not appear, because
       // Error::message does not print path.
       return read_in_order(a, Req<text>{"serial"}, Req<text>{"onFrame"}, Req<testrec::StreamSettings>{"settings"});
     }},
    {"save_macro_file", [](auto& a) { return read_in_order(a, Req<text>{"dir"}, Req<testrec::Macro>{"macroData"}); }},
    {"play_macro", [](auto& a) { return read_in_order(a, Req<std::vector<testrec::TimedEvent>>{"events"}); }},
    {"save_macros_order",
     [](auto& a) { return read_in_order(a, Req<text>{"dir"}, Req<std::vector<text>>{"order"}); }},
    {"wake_screen", [](auto& a) { return read_in_order(a); }},
};

// One call: the command to look up, the payload text, and the exact expected answer, which is "ok"
// when every listed key reads.
struct Case {
  std::string_view command;
  std::string_view args;  // the call's JSON payload
  std::string_view answer;
};

// The shell hands commands an already parsed payload (one value per key).
std::string run(const Case& c) {
  // With last_wins a repeated key replaces the earlier value instead of failing the parse, so only
  // text the parser rejects for other reasons reaches the payload: branch.
  auto payload = json::parse(c.args, {.duplicates = json::DuplicateKeys::last_wins});
  if (!payload) return "payload: " + payload.error().message();
  // commands.at throws std::out_of_range for a name missing from the table, so a mistyped case
  // fails the test instead of answering.
  return commands.at(std::string(c.command))(json::CommandArgs(c.command, *payload));
}

constexpr std::string_view kSettings =
    R"({"max_size": 1080, "max_fps": 60, "video_bit_rate": 8000000, "video_codec": "h264", "audio": false})";

// Worked integer cases. Keycode -1 is held as a signed integer and fails the sign test, so it is
// an invalid value. 66.0 and 1e3 are floats and fail the kind test before any range check; 1e3
// prints as `1000.0`. 18446744073709551616 is past the 64-bit range, so the parser makes it a
// float and u64 reports invalid type. 4294967295 and 65535 are the u32 and u16 limits and pass,
// and one more is an invalid value. Strings are echoed with their quotes, other scalars in
// backticks.
const Case kCases[] = {
    // integers: kind first, then range
    {"send_key", R"({"keycode": 66, "action": "down"})", "ok"},
    {"send_key", R"({"keycode": 4294967295, "action": "down"})", "ok"},
    {"send_key", R"({"keycode": -1, "action": "down"})",
     "invalid args `keycode` for command `send_key`: invalid value: integer `-1`, expected u32"},
    {"send_key", R"({"keycode": 3.5, "action": "down"})",
     "invalid args `keycode` for command `send_key`: invalid type: floating point `3.5`, expected u32"},
    {"send_key", R"({"keycode": 66.0, "action": "down"})",
     "invalid args `keycode` for command `send_key`: invalid type: floating point `66.0`, expected u32"},
    {"send_key", R"({"keycode": 1e3, "action": "down"})",
     "invalid args `keycode` for command `send_key`: invalid type: floating point `1000.0`, expected u32"},
    {"send_key", R"({"keycode": 4294967296, "action": "down"})",
     "invalid args `keycode` for command `send_key`: invalid value: integer `4294967296`, expected u32"},
    {"send_key", R"({"keycode": "66", "action": "down"})",
     "invalid args `keycode` for command `send_key`: invalid type: string \"66\", expected u32"},
    {"send_key", R"({"keycode": true, "action": "down"})",
     "invalid args `keycode` for command `send_key`: invalid type: boolean `true`, expected u32"},
    {"send_key", R"({"keycode": null, "action": "down"})",
     "invalid args `keycode` for command `send_key`: invalid type: null, expected u32"},
    {"mcp_frame_reply", R"({"id": 18446744073709551615})", "ok"},
    {"mcp_frame_reply", R"({"id": 18446744073709551616})",
     "invalid args `id` for command `mcp_frame_reply`: invalid type: floating point `1.8446744073709552e+19`, "
     "expected u64"},
    {"mcp_frame_reply", R"({"id": -9223372036854775808})",
     "invalid args `id` for command `mcp_frame_reply`: invalid value: integer `-9223372036854775808`, expected u64"},
    {"start_mcp_server", R"({"port": 65535})", "ok"},
    {"start_mcp_server", R"({"port": 65536})",
     "invalid args `port` for command `start_mcp_server`: invalid value: integer `65536`, expected u16"},
    {"start_mcp_server", R"({"port": 0.0})",
     "invalid args `port` for command `start_mcp_server`: invalid type: floating point `0.0`, expected u16"},

    // missing keys, in the command's own order; other keys are never looked at
    {"send_key", R"({"action": "down"})",
     "invalid args `keycode` for command `send_key`: command send_key missing required key keycode"},
    {"send_key", R"({"keycode": 66})",
     "invalid args `action` for command `send_key`: command send_key missing required key action"},
    {"send_key", R"({"action": 5, "keycode": -1})",
     "invalid args `keycode` for command `send_key`: invalid value: integer `-1`, expected u32"},
    {"send_key", R"({"Keycode": 66, "action": "down"})",
     "invalid args `keycode` for command `send_key`: command send_key missing required key keycode"},
    {"send_key", R"(null)",
     "invalid args `keycode` for command `send_key`: command send_key missing required key keycode"},
    {"wake_screen", R"({})", "ok"},
    {"wake_screen", R"({"unused": [1, {"x": null}]})", "ok"},

    // numbers, texts and booleans are never coerced into each other
    {"send_touch", R"({"action": "down", "x": 1, "y": 0})", "ok"},
    {"send_touch", R"({"action": "down", "x": 18446744073709551615, "y": -5})", "ok"},
    {"send_touch", R"({"action": "down", "x": "0.5", "y": 0})",
     "invalid args `x` for command `send_touch`: invalid type: string \"0.5\", expected f64"},
    {"send_touch", R"({"action": 1, "x": 0, "y": 0})",
     "invalid args `action` for command `send_touch`: invalid type: integer `1`, expected a string"},
    {"send_text", R"({"text": "hi"})", "ok"},
    {"send_text", R"({"text": "hi", "enter": null, "method": null})", "ok"},
    {"send_text", R"({"text": "", "enter": false, "method": "kestrova"})", "ok"},
    {"send_text", R"({"text": "hi", "enter": "true"})",
     "invalid args `enter` for command `send_text`: invalid type: string \"true\", expected a boolean"},
    {"send_text", R"({"text": "hi", "enter": 1})",
     "invalid args `enter` for command `send_text`: invalid type: integer `1`, expected a boolean"},
    {"send_text", R"({"text": ["hi"]})",
     "invalid args `text` for command `send_text`: invalid type: sequence, expected a string"},
    {"send_text", R"({"text": {"a": 1}})",
     "invalid args `text` for command `send_text`: invalid type: map, expected a string"},
    {"send_text", R"({"text": null})",
     "invalid args `text` for command `send_text`: invalid type: null, expected a string"},
    {"send_text", R"({"text": "a\"b"   , "method": 5})",
     "invalid args `method` for command `send_text`: invalid type: integer `5`, expected a string"},
    {"set_kestrova", R"({})", "ok"},
    {"set_kestrova", R"({"port": 70000})",
     "invalid args `port` for command `set_kestrova`: invalid value: integer `70000`, expected u16"},
    {"save_macros_order", R"({"dir": "/m", "order": ["a", "b"]})", "ok"},
    {"save_macros_order", R"({"dir": "/m", "order": ["a", 2]})",
     "invalid args `order` for command `save_macros_order`: invalid type: integer `2`, expected a string"},
    {"save_macros_order", R"({"dir": "/m", "order": "a"})",
     "invalid args `order` for command `save_macros_order`: invalid type: string \"a\", expected a sequence"},

    // records: object and array forms, fields reported by name
    {"connect_device", R"({"serial": "A1", "onFrame": "__CHANNEL__:1"})",
     "invalid args `settings` for command `connect_device`: command connect_device missing required key settings"},
    {"connect_device",
     R"({"serial": "A1", "onFrame": "__CHANNEL__:1", "extra": 1, "settings": {"max_size": 1080, "max_fps": 60,
         "video_bit_rate": 8000000, "video_codec": "h264", "audio": false, "bogus": [1]}})",
     "ok"},
    {"connect_device", R"({"serial": "A1", "onFrame": "__CHANNEL__:1", "settings": [1080, 60, 8000000, "h264", false]})",
     "ok"},
    {"connect_device", R"({"serial": "A1", "onFrame": "__CHANNEL__:1", "settings": [1080, 60, 8000000, "h264"]})",
     "invalid args `settings` for command `connect_device`: invalid length 4, expected struct StreamSettings with 5 "
     "elements"},
    {"connect_device",
     R"({"serial": "A1", "onFrame": "__CHANNEL__:1", "settings": [1080, 60, 8000000, "h264", false, 1]})",
     "invalid args `settings` for command `connect_device`: invalid length 6, expected struct StreamSettings with 5 "
     "elements"},
    {"connect_device",
     R"({"serial": "A1", "onFrame": "__CHANNEL__:1", "settings": {"max_size": 0, "max_fps": 60, "video_codec": "h264"}})",
     "invalid args `settings` for command `connect_device`: missing field `video_bit_rate`"},
    {"connect_device",
     R"({"serial": "A1", "onFrame": "__CHANNEL__:1", "settings": {"audio": "no", "max_fps": -1}})",
     "invalid args `settings` for command `connect_device`: invalid type: string \"no\", expected a boolean"},
    {"connect_device", R"({"serial": "A1", "onFrame": "__CHANNEL__:1", "settings": "fast"})",
     "invalid args `settings` for command `connect_device`: invalid type: string \"fast\", expected struct "
     "StreamSettings"},
    {"connect_device", R"({"serial": "A1", "onFrame": "__CHANNEL__:1", "settings": null})",
     "invalid args `settings` for command `connect_device`: invalid type: null, expected struct StreamSettings"},

    // tagged events
    {"save_macro_file",
     R"({"dir": "/m", "macroData": {"name": "", "events": [
         {"timestamp_ms": 0, "event": {"type": "touch", "action": "down", "x": 1, "y": 0.5}},
         {"timestamp_ms": 18446744073709551615, "event": {"ms": 5, "type": "wait"}},
         [20, ["key", 66, "down"]],
         {"event": ["scroll", 0.5, 0.5, 0, -1], "timestamp_ms": 30, "pressure": 1}]}})",
     "ok"},
    {"save_macro_file", R"({"dir": "/m", "macroData": ["", []]})", "ok"},
    {"save_macro_file",
     R"({"dir": "/m", "macroData": {"name": "m", "events": [{"timestamp_ms": 0, "event": {"type": "tap"}}]}})",
     "invalid args `macroData` for command `save_macro_file`: unknown variant `tap`, expected one of `touch`, "
     "`text`, `key`, `scroll`, `button`, `wait`"},
    {"save_macro_file",
     R"({"dir": "/m", "macroData": {"name": "m", "events": [{"timestamp_ms": 0, "event": {"type": "Touch"}}]}})",
     "invalid args `macroData` for command `save_macro_file`: unknown variant `Touch`, expected one of `touch`, "
     "`text`, `key`, `scroll`, `button`, `wait`"},
    {"save_macro_file",
     R"({"dir": "/m", "macroData": {"name": "m", "events": [{"timestamp_ms": 0, "event": {"type": 3}}]}})",
     "invalid args `macroData` for command `save_macro_file`: invalid type: integer `3`, expected variant "
     "identifier"},
    {"save_macro_file",
     R"({"dir": "/m", "macroData": {"name": "m", "events": [{"timestamp_ms": 0, "event": {"action": "down"}}]}})",
     "invalid args `macroData` for command `save_macro_file`: missing field `type`"},
    {"save_macro_file",
     R"({"dir": "/m", "macroData": {"name": "m", "events": [{"timestamp_ms": 0,
         "event": {"type": "touch", "action": "down", "x": 0.5}}]}})",
     "invalid args `macroData` for command `save_macro_file`: missing field `y`"},
    {"save_macro_file",
     R"({"dir": "/m", "macroData": {"name": "m", "events": [{"timestamp_ms": 0}]}})",
     "invalid args `macroData` for command `save_macro_file`: missing field `event`"},
    {"save_macro_file",
     R"({"dir": "/m", "macroData": {"name": "m", "events": [{"timestamp_ms": 0, "event": {"type": "key", "keycode": 66.0, "action": "down"}}]}})",
     "invalid args `macroData` for command `save_macro_file`: invalid type: floating point `66.0`, expected u32"},
    {"save_macro_file",
     R"({"dir": "/m", "macroData": {"name": "m", "events": [{"timestamp_ms": 1e3, "event": {"type": "wait", "ms": 1}}]}})",
     "invalid args `macroData` for command `save_macro_file`: invalid type: floating point `1000.0`, expected u64"},
    {"save_macro_file",
     R"({"dir": "/m", "macroData": {"name": "m", "events": [{"timestamp_ms": 0, "event": {"type": "wait", "ms": -5}}]}})",
     "invalid args `macroData` for command `save_macro_file`: invalid value: integer `-5`, expected u64"},
    {"save_macro_file",
     R"({"dir": "/m", "macroData": {"name": "m", "events": [{"timestamp_ms": 0, "event": {"type": "text", "text": null}}]}})",
     "invalid args `macroData` for command `save_macro_file`: invalid type: null, expected a string"},
    {"save_macro_file", R"({"dir": "/m", "macroData": {"name": "m", "events": [[0, ["touch", "down", 0.5]]]}})",
     "invalid args `macroData` for command `save_macro_file`: invalid length 3, expected variant `touch` with 4 "
     "elements"},
    {"save_macro_file", R"({"dir": "/m", "macroData": {"name": "m", "events": [[0, []]]}})",
     "invalid args `macroData` for command `save_macro_file`: invalid length 0, expected internally tagged enum "
     "MacroEvent"},
    {"save_macro_file", R"({"dir": "/m", "macroData": {"events": []}})",
     "invalid args `macroData` for command `save_macro_file`: missing field `name`"},
    {"play_macro", R"({"events": []})", "ok"},
    {"play_macro", R"({"events": {}})",
     "invalid args `events` for command `play_macro`: invalid type: map, expected a sequence"},
};

// Worked record and union cases. Settings with 4 or 6 elements fails the count check against
// StreamSettings' 5 fields. {"audio": "no", "max_fps": -1} reports audio, because members are
// visited in text order. Unknown keys such as bogus and pressure are skipped. ["touch", "down",
// 0.5] leaves 2 fields after the tag; with the tag counted back in, that is length 3 against 4. An
// empty event array fails before any tag is read.
TEST(CommandArgs, AnswersWithTheUiTexts) {
  // Every case runs even after a mismatch, since EXPECT_EQ does not stop the loop; the streamed
  // command and payload identify the failing case.
  for (const Case& c : kCases) {
    // Missing-key cases: {"Keycode": 66} lacks keycode because keys are matched exactly. In
    // {"action": 5, "keycode": -1} keycode is read first, so action's wrong kind is never seen.
    // wake_screen reads no keys, so any payload answers "ok".
    EXPECT_EQ(run(c), c.answer) << c.command << " " << c.args;
  }
}

// A CommandArgs from bytes_payload holds no JSON value at all, so every lookup fails with
// bytes_payload before any key is considered.
TEST(CommandArgs, BytesPayloadNamesTheKey) {
  auto args = json::CommandArgs::bytes_payload("save_file");
  auto path = args.required<std::string>("path");
  ASSERT_FALSE(path);
  // The text is reason_text() inside the common prefix that names the key and the command.
  EXPECT_EQ(path.error().message(),
            "invalid args `path` for command `save_file`: command save_file expected a value for key path but the IPC "
            "call used a bytes payload");
  // optional does not map this fault to nullopt; only an absent key or a null value gives nullopt.
  EXPECT_EQ(args.optional<std::string>("data").error().reason, json::ArgError::Reason::bytes_payload);
}

// Checks decoded values rather than texts. The integer 1 reads as the double 1.0, and an explicit
// null and an absent key both give an empty optional.
TEST(CommandArgs, GivesTheDecodedValues) {
  // Parsed with default options, so a repeated key here would fail the parse instead of replacing
  // the earlier value.
  auto payload = json::parse(R"({"action": "down", "x": 1, "y": 0, "enter": null})");
  ASSERT_TRUE(payload);
  json::CommandArgs args("send_touch", *payload);
  auto x = args.required<double>("x");
  ASSERT_TRUE(x);
  // The double decoder accepts any number kind, so x, stored as an integer, passes.
  EXPECT_EQ(*x, 1.0);
  // value() unwraps the outer Result, and the inner optional is empty because of the explicit
  // null.
  EXPECT_EQ(args.optional<bool>("enter").value(), std::nullopt);
  EXPECT_EQ(args.optional<bool>("absent").value(), std::nullopt);
  EXPECT_EQ(args.required<std::string>("action").value(), "down");
}

// An ArgError of reason invalid keeps the decoder's Error in inner, path included, while message()
// shows only the inner text.
TEST(CommandArgs, KeepsTheInnerError) {
  // audio is absent, but video_codec's 7 fails first: members are decoded before absent fields are
  // settled, so no missing_field is raised.
  auto payload = json::parse(R"({"settings": {"max_size": 1, "max_fps": 1, "video_bit_rate": 1, "video_codec": 7}})");
  ASSERT_TRUE(payload);
  auto settings = json::CommandArgs("connect_device", *payload).required<testrec::StreamSettings>("settings");
  ASSERT_FALSE(settings);
  // ASSERT stops the test here if inner is empty, since the checks below dereference it.
  ASSERT_TRUE(settings.error().inner);
  EXPECT_EQ(settings.error().inner->kind, json::ErrorKind::invalid_type);
  // A single at() on an empty path yields the bare field name, with no leading dot.
  EXPECT_EQ(settings.error().inner->path, "video_codec");
  // expected is the string decoder's own wording, carried into the inner Error unchanged.
  EXPECT_EQ(settings.error().inner->expected, "a string");
}

}  // namespace
