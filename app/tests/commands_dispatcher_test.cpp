// The command table: which names are taken, how arguments are refused, and that every call gets
// one answer through the shell.
#include <gtest/gtest.h>

#include "commands/command.hpp"
#include "commands_test_support.hpp"
#include "platform/json/command_args.hpp"
#include "platform/json/parse.hpp"

namespace morvantel::testing {
namespace {

using json = nlohmann::ordered_json;

TEST(CommandTable, HoldsTheCommandsThatHaveBodies) {
  // Compared as a vector, so command_names must list these 35 names in exactly this sorted order.
  EXPECT_EQ(commands::command_names(),
            (std::vector<std::string>{
                "adb_status", "connect_device", "default_save_dir", "delete_macro_file", "disconnect_device",
                "get_default_macros_dir", "get_device_ip", "get_mcp_status", "get_unicode_text_default",
                "list_devices", "list_macro_files", "load_macro_file", "mcp_frame_reply", "open_homepage",
                "open_platform_tools", "play_macro", "press_button", "rename_macro_file", "rotate_device",
                "save_file", "save_macro_file", "save_macros_order", "send_key", "send_scroll", "send_text",
                "send_touch", "set_muted", "set_unicode_text_default", "start_mcp_server", "stop_mcp_server",
                "update_screen_size", "wake_screen", "wifi_connect", "wifi_disconnect", "wifi_enable"}));
}

TEST(CommandTable, NamesMatchByteForByte) {
  commands::Services services;
  services.documents_dir = [] { return std::expected<std::filesystem::path, std::string>("/home/u/Documents"); };
  CommandHarness harness(std::move(services));
  EXPECT_EQ(harness.value("default_save_dir"), "/home/u/Documents");
  // Any difference in case, surrounding whitespace, a trailing newline, a truncated name, an
  // unknown name or the empty name gives "Command <name> not found".
  for (const char* name : {"Default_save_dir", "DEFAULT_SAVE_DIR", "default_save_dir ", " default_save_dir",
                           "default_save", "default_save_dir\n", "take_screenshot", ""})
    EXPECT_EQ(harness.error(name), "Command " + std::string(name) + " not found") << '"' << name << '"';
}

TEST(CommandTable, ExtraKeysAndEmptyArgumentsChangeNothing) {
  commands::Services services;
  services.documents_dir = [] { return std::expected<std::filesystem::path, std::string>("/d"); };
  CommandHarness harness(std::move(services));
  EXPECT_EQ(harness.value("default_save_dir", json::object()), "/d");
  // Keys a command does not read are ignored, even ones with odd types such as "dir": 1.
  EXPECT_EQ(harness.value("default_save_dir", {{"dir", 1}, {"x", nullptr}}), "/d");
  // A folder that does not exist lists as an empty array, and the extra key is ignored.
  const auto listed = harness.value("list_macro_files", {{"dir", "/nonexistent/morvantel"}, {"extra", true}});
  EXPECT_EQ(listed, json::array());
}

struct ArgCase {
  std::string command;
  json args;
  std::string error;
  friend void PrintTo(const ArgCase& c, std::ostream* out) { *out << c.command << ' ' << c.args.dump(); }
};

class ArgumentErrors : public ::testing::TestWithParam<ArgCase> {};

TEST_P(ArgumentErrors, AreAnsweredBeforeTheBodyRuns) {
  CommandHarness harness;
  // Errors must come from reading the arguments, before the body runs; a save_file call with a bad
  // data type reports the type, not a file error.
  EXPECT_EQ(harness.error(GetParam().command, GetParam().args), GetParam().error);
}

// Reader errors take the form "invalid args `key` for command `name`: reason". The NUL case has no
// such prefix, since its text comes from the path check.
INSTANTIATE_TEST_SUITE_P(
    Table, ArgumentErrors,
    ::testing::Values(
        ArgCase{"get_device_ip", json::object(),
                "invalid args `serial` for command `get_device_ip`: command get_device_ip missing required key serial"},
        ArgCase{"get_device_ip", {{"serial", 5}},
                "invalid args `serial` for command `get_device_ip`: invalid type: integer `5`, expected a string"},
        ArgCase{"wifi_connect", {{"address", nullptr}},
                "invalid args `address` for command `wifi_connect`: invalid type: null, expected a string"},
        // Read in the table's order: the first bad key is the one named.
        ArgCase{"save_file", {{"data", 1}},
                "invalid args `path` for command `save_file`: command save_file missing required key path"},
        ArgCase{"save_file", {{"path", "/nonexistent/x"}, {"data", 1}},
                "invalid args `data` for command `save_file`: invalid type: integer `1`, expected a string"},
        ArgCase{"rename_macro_file", {{"dir", "/tmp"}, {"oldName", "a"}},
                "invalid args `newName` for command `rename_macro_file`: command rename_macro_file missing required "
                "key newName"},
        ArgCase{"save_macros_order", {{"dir", "/tmp"}, {"order", "a"}},
                "invalid args `order` for command `save_macros_order`: invalid type: string \"a\", expected a "
                "sequence"},
        ArgCase{"save_macro_file", {{"dir", "/nonexistent/m"}, {"macroData", {{"name", "x"}}}},
                "invalid args `macroData` for command `save_macro_file`: missing field `events`"},
        ArgCase{"open_homepage", {{"path", 3}},
                "invalid args `path` for command `open_homepage`: invalid type: integer `3`, expected a string"},
        ArgCase{"list_macro_files", {{"dir", std::string("/tmp/a\0b", 8)}}, "the path holds a NUL character"}));

// The argument types of the whole command table, read as the dispatcher reads them (the input
// commands that take integers and numbers share this reader).
struct TypeCase {
  std::string args;
  std::string error;  // empty: accepted
  friend void PrintTo(const TypeCase& c, std::ostream* out) { *out << c.args; }
};

class ArgumentTypes : public ::testing::TestWithParam<TypeCase> {};

// The key present picks the type read. The reader is named send_key for every case, so even the
// port and id messages name send_key.
TEST_P(ArgumentTypes, DecodeLikeTheCommandTable) {
  const auto args = platform::json::parse(GetParam().args);
  ASSERT_TRUE(args);
  const platform::json::CommandArgs reader("send_key", *args);
  std::string error;
  if (args->contains("keycode")) {
    // For u32, a negative number or one of 2^32 and above is an invalid value. Any floating point,
    // even 66.0, is an invalid type, and 4294967295 is accepted.
    if (auto v = reader.required<std::uint32_t>("keycode"); !v) error = v.error().message();
  } else if (args->contains("port")) {
    // 65536 is one past the u16 maximum of 65535.
    if (auto v = reader.required<std::uint16_t>("port"); !v) error = v.error().message();
  } else if (args->contains("id")) {
    // 18446744073709551615 is 2^64 - 1, the largest u64, and is accepted.
    if (auto v = reader.required<std::uint64_t>("id"); !v) error = v.error().message();
  } else if (args->contains("x")) {
    // An integer JSON value is accepted where a double is read, so 1 reads as 1.0.
    auto v = reader.required<double>("x");
    if (!v) error = v.error().message();
    else EXPECT_EQ(*v, 1.0);
  } else {
    // For an optional bool, a null value and a missing key both give an empty optional, not an
    // error.
    auto v = reader.optional<bool>("enter");
    if (!v) error = v.error().message();
    else EXPECT_FALSE(v->has_value());
  }
  EXPECT_EQ(error, GetParam().error) << GetParam().args;
}

INSTANTIATE_TEST_SUITE_P(
    Table, ArgumentTypes,
    ::testing::Values(
        TypeCase{R"({"keycode": -1})",
                 "invalid args `keycode` for command `send_key`: invalid value: integer `-1`, expected u32"},
        TypeCase{R"({"keycode": 3.5})",
                 "invalid args `keycode` for command `send_key`: invalid type: floating point `3.5`, expected u32"},
        TypeCase{R"({"keycode": 66.0})",
                 "invalid args `keycode` for command `send_key`: invalid type: floating point `66.0`, expected u32"},
        TypeCase{R"({"keycode": 4294967296})",
                 "invalid args `keycode` for command `send_key`: invalid value: integer `4294967296`, expected u32"},
        TypeCase{R"({"keycode": 4294967295})", ""},
        TypeCase{R"({"port": 65536})",
                 "invalid args `port` for command `send_key`: invalid value: integer `65536`, expected u16"},
        TypeCase{R"({"id": 18446744073709551615})", ""},
        TypeCase{R"({"x": 1})", ""},    // an integer is a number
        TypeCase{R"({"enter": null})", ""},  // null is absent
        TypeCase{R"({})", ""}));

}  // namespace
}  // namespace morvantel::testing
