// The macro file commands through the dispatcher: answers, shapes and failure texts.
#include <stdlib.h>

#include <fstream>

#include <gtest/gtest.h>

#include "commands_test_support.hpp"

namespace morvantel::testing {
namespace {

using json = nlohmann::ordered_json;
namespace fs = std::filesystem;

// Builds a macro object whose `taps` events are identical touch-downs spaced 100 ms apart, so taps
// = 2 gives timestamps 0 and 100. The y coordinate is written as the integer 1 so the round trip
// can show that loading hands it back as a float.
json macro(std::string name, int taps) {
  json events = json::array();
  for (int i = 0; i < taps; ++i)
    events.push_back({{"timestamp_ms", 100 * i}, {"event", {{"type", "touch"}, {"action", "down"}, {"x", 0.5}, {"y", 1}}}});
  return {{"name", std::move(name)}, {"events", std::move(events)}};
}

TEST(MacroFiles, SaveListLoadRoundTrip) {
  TempDir root;
  const auto dir = root / "not/yet/macros";
  CommandHarness harness;
  // Listing a folder that does not exist yet, several levels deep, answers an empty array rather
  // than an error.
  EXPECT_EQ(harness.value("list_macro_files", {{"dir", dir}}), json::array());
  EXPECT_EQ(harness.error("load_macro_file", {{"dir", dir}, {"name", "Login"}}),
            "Failed to read macro: No such file or directory");

  EXPECT_EQ(harness.value("save_macro_file", {{"dir", dir}, {"macroData", macro("open app: settings/wifi", 2)}}),
            nullptr);
  // The file name replaces ':' and '/' with '_' but keeps the space, so "open app: settings/wifi"
  // is stored as "open app_ settings_wifi.json".
  EXPECT_TRUE(fs::exists(fs::path(dir) / "open app_ settings_wifi.json"));
  // The list reports the name held inside the file, not the file name, together with the number of
  // events.
  EXPECT_EQ(harness.value("list_macro_files", {{"dir", dir}}),
            json::parse(R"([{"name": "open app: settings/wifi", "event_count": 2}])"));

  auto loaded = harness.value("load_macro_file", {{"dir", dir}, {"name", "open app: settings/wifi"}});
  auto expected = macro("open app: settings/wifi", 2);
  for (auto& event : expected["events"]) event["event"]["y"] = 1.0;
  EXPECT_EQ(loaded, expected);
  // The library compares integer 1 and float 1.0 as equal, so only this type check shows that
  // loading turns y into a float.
  EXPECT_TRUE(loaded["events"][0]["event"]["y"].is_number_float());
}

TEST(MacroFiles, OrderRenameDelete) {
  TempDir dir;
  CommandHarness harness;
  for (const char* name : {"a", "b", "c"})
    ASSERT_EQ(harness.value("save_macro_file", {{"dir", dir.path()}, {"macroData", macro(name, 1)}}), nullptr);
  // An order naming an unknown macro ("ghost") and naming "c" twice is still accepted.
  EXPECT_EQ(harness.value("save_macros_order", {{"dir", dir.path()}, {"order", {"c", "ghost", "a", "c"}}}), nullptr);
  auto names = [&] {
    std::vector<std::string> out;
    for (const auto& entry : harness.value("list_macro_files", {{"dir", dir.path()}})) out.push_back(entry["name"]);
    return out;
  };
  // All three files stay listed, with the named ones first in the given order; "b" is not in the
  // order at all.
  ASSERT_EQ(names().size(), 3u);
  EXPECT_EQ(names()[0], "c");
  EXPECT_EQ(names()[1], "a");

  EXPECT_EQ(harness.value("rename_macro_file", {{"dir", dir.path()}, {"oldName", "c"}, {"newName", "d"}}), nullptr);
  EXPECT_FALSE(fs::exists(dir.path() / "c.json"));
  EXPECT_EQ(harness.value("load_macro_file", {{"dir", dir.path()}, {"name", "d"}})["name"], "d");
  // The old name is gone after the rename, so renaming it again fails.
  EXPECT_EQ(harness.error("rename_macro_file", {{"dir", dir.path()}, {"oldName", "c"}, {"newName", "e"}}),
            "Macro 'c' not found");

  EXPECT_EQ(harness.value("delete_macro_file", {{"dir", dir.path()}, {"name", "d"}}), nullptr);
  EXPECT_EQ(harness.value("delete_macro_file", {{"dir", dir.path()}, {"name", "d"}}), nullptr);  // no file: fine
  // With "d" deleted, the two remaining files are listed in the order a, b.
  EXPECT_EQ(names(), (std::vector<std::string>{"a", "b"}));
}

TEST(MacroFiles, UnparsableFileIsALoadErrorAndLeftOutOfTheList) {
  TempDir dir;
  // The file is valid JSON but has a number as its name, so it is not a macro.
  std::ofstream(dir / "broken.json") << "{\"name\": 1}";
  CommandHarness harness;
  EXPECT_EQ(harness.value("list_macro_files", {{"dir", dir.path()}}), json::array());
  EXPECT_TRUE(harness.error("load_macro_file", {{"dir", dir.path()}, {"name", "broken"}})
                  .starts_with("Failed to parse macro: "));
}

TEST(MacroFiles, DefaultFolderIsUnderTheApplicationDataFolder) {
  TempDir data;
  const char* previous = std::getenv("XDG_DATA_HOME");
  // The value is copied because the pointer from getenv may not stay valid after setenv.
  const std::optional<std::string> saved = previous ? std::optional<std::string>(previous) : std::nullopt;
  ::setenv("XDG_DATA_HOME", data.path().c_str(), 1);
  CommandHarness harness;
  // The default folder is the test identifier followed by "/macros", placed under XDG_DATA_HOME.
  EXPECT_EQ(harness.value("get_default_macros_dir"), data / (std::string(test_identifier) + "/macros"));
  EXPECT_FALSE(fs::exists(data.path() / test_identifier));  // not created by asking
  // The variable is restored, or removed, so later tests in the same process see the environment
  // they started with.
  if (saved) ::setenv("XDG_DATA_HOME", saved->c_str(), 1);
  else ::unsetenv("XDG_DATA_HOME");
}

}  // namespace
}  // namespace morvantel::testing
