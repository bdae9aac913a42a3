// A macros folder on a temporary directory: names to files, listing order, save, load, rename,
// delete, and the names that must not reach the file system as given.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/resource.h>

#include <csignal>

#include <algorithm>
#include <fstream>

#include "ombrisk/core/file_io.hpp"
#include "ombrisk/core/macro_files.hpp"

namespace ombrisk::core {
namespace {

namespace fs = std::filesystem;

// Each test gets a fresh directory from mkdtemp and a macros folder two levels below it that does
// not exist yet. This shows which calls create the folder and which cope with its absence.
// TearDown removes the whole tree.
class MacroFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "macros-XXXXXX").string();
    // mkdtemp rewrites the trailing X's in place, so the pattern must be a writable buffer.
    root_ = ::mkdtemp(pattern.data());
    dir_ = root_ / "a/b/macros";  // not there yet: the first save creates it
  }
  void TearDown() override { fs::remove_all(root_); }

  // Saves a macro holding `events` waits stamped 0, 1, 2…, and fails the test with the error text
  // if saving fails. Differing event counts let later listings tell macros apart.
  void save(const std::string& name, std::size_t events = 0) {
    Macro macro{name, {}};
    for (std::size_t i = 0; i < events; ++i) macro.events.push_back({i, WaitEvent{i}});
    const auto saved = save_macro_file(dir_, macro);
    ASSERT_TRUE(saved) << saved.error().text;
  }
  // Writes raw text straight into the folder, bypassing the save rules, to plant files the code
  // must tolerate.
  void write(const std::string& file, const std::string& text) {
    fs::create_directories(dir_);
    std::ofstream(dir_ / file) << text;
  }
  // Returns names in the order list_macro_files gives them. A listing error fails the test and
  // yields an empty list.
  std::vector<std::string> names() {
    const auto listed = list_macro_files(dir_);
    EXPECT_TRUE(listed) << listed.error().text;
    std::vector<std::string> out;
    for (const auto& m : listed.value_or(std::vector<MacroSummary>{})) out.push_back(m.name);
    return out;
  }
  // Used where the listing order is not defined.
  std::vector<std::string> sorted_names() {
    auto out = names();
    std::sort(out.begin(), out.end());
    return out;
  }
  // The actual file names on disk, sorted, to see exactly what the code left behind.
  std::vector<std::string> files() {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir_)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }

  fs::path root_, dir_;
};

// The name is trimmed, ".json" is appended, and characters such as ':', '/', '\\', '.', tab, an
// invalid byte and each non-ASCII character become one '_' apiece. So "中文" gives two underscores
// and an empty or blank name gives ".json".
TEST(MacroFileName, Rule) {
  const std::pair<std::string, std::string> cases[] = {
      {"Login flow", "Login flow.json"},
      {"open app: settings/wifi", "open app_ settings_wifi.json"},
      {"中文", "__.json"},
      {" x ", "x.json"},
      {"", ".json"},
      {"   ", ".json"},
      {"a\tb", "a_b.json"},
      {"my-macro_2", "my-macro_2.json"},
      {"../x", "___x.json"},
      {"..", "__.json"},
      {"a/b", "a_b.json"},
      {"C:\\tmp\\x", "C__tmp_x.json"},
      {"bad\xFF" "byte", "bad_byte.json"},
  };
  for (const auto& [name, file] : cases) EXPECT_EQ(macro_file_name(name), file) << name;
  // macro_file_path joins the folder with that file name.
  EXPECT_EQ(macro_file_path("/m", "Login flow"), fs::path("/m/Login flow.json"));
}

// A folder that does not exist lists as empty rather than failing. Loading from it reports
// read_failed with the system's message.
TEST_F(MacroFolder, MissingFolderListsEmptyAndLoadSaysWhy) {
  EXPECT_EQ(names(), std::vector<std::string>{});
  const auto loaded = load_macro_file(dir_, "x");
  ASSERT_FALSE(loaded);
  EXPECT_EQ(loaded.error().kind, MacroFileError::Kind::read_failed);
  EXPECT_EQ(loaded.error().text, "Failed to read macro: No such file or directory");
}

// Saving creates the missing folders and stores the macro_to_pretty_json text under the rule's
// file name. Loading by the original name returns an equal macro, because the full name is kept
// inside the file.
TEST_F(MacroFolder, SaveWritesThePrettyFormUnderTheRuleName) {
  const Macro macro{"open app: settings/wifi", {{5, ButtonEvent{"home"}}}};
  ASSERT_TRUE(save_macro_file(dir_, macro));
  EXPECT_EQ(files(), std::vector<std::string>{"open app_ settings_wifi.json"});
  EXPECT_EQ(read_whole_file(dir_ / "open app_ settings_wifi.json"), macro_to_pretty_json(macro));

  const auto loaded = load_macro_file(dir_, "open app: settings/wifi");
  ASSERT_TRUE(loaded) << loaded.error().text;
  EXPECT_EQ(*loaded, macro);
}

// The order holds "three" twice and a "ghost" with no file. The listing yields each known macro
// once, places "three" then "one" first, drops the ghost, and carries each macro's event count.
TEST_F(MacroFolder, ListingFollowsTheOrderFile) {
  save("one", 1);
  save("two", 2);
  save("three", 3);
  save("four");
  ASSERT_TRUE(save_macros_order(dir_, {"three", "ghost", "one", "three"}));
  const auto listed = list_macro_files(dir_);
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed->size(), 4u);
  EXPECT_EQ(listed->at(0), (MacroSummary{"three", 3}));
  EXPECT_EQ(listed->at(1), (MacroSummary{"one", 1}));
  EXPECT_EQ(platform::json::dump(to_json(listed->at(0))), R"({"name":"three","event_count":3})");
  // Names the order does not hold follow in the folder's own order.
  std::vector<std::string> rest = {listed->at(2).name, listed->at(3).name};
  std::sort(rest.begin(), rest.end());
  EXPECT_EQ(rest, (std::vector<std::string>{"four", "two"}));

  // Reordering is saving another order.
  ASSERT_TRUE(save_macros_order(dir_, {"four", "two", "one", "three"}));
  EXPECT_EQ(names(), (std::vector<std::string>{"four", "two", "one", "three"}));
  // The order file is written as JSON indented by two spaces, and an empty order as "[]".
  EXPECT_EQ(read_whole_file(dir_ / "_order.json"), "[\n  \"four\",\n  \"two\",\n  \"one\",\n  \"three\"\n]");
  ASSERT_TRUE(save_macros_order(dir_, {}));
  EXPECT_EQ(read_whole_file(dir_ / "_order.json"), "[]");
}

// An order that is not an array of strings, or not valid JSON, is ignored rather than failing the
// listing, and every macro is still shown.
TEST_F(MacroFolder, UnusableOrderFilesAreIgnored) {
  save("a");
  save("b");
  for (const char* order : {"{\"a\": 1}", "[\"b\", 3]", "[\"b\"", "null"}) {
    write("_order.json", order);
    EXPECT_EQ(sorted_names(), (std::vector<std::string>{"a", "b"})) << order;
  }
}

// Names come from inside the files. Broken JSON, a .txt file, an upper-case extension, invalid
// UTF-8 and a directory are all skipped. ".json" with an empty name and a file whose stored name
// differs from its file name are listed under the stored name.
TEST_F(MacroFolder, ListingSkipsWhatIsNoMacro) {
  save("good", 2);
  write("broken.json", "{\"name\":");
  write("notes.txt", "hello");
  write("UPPER.JSON", macro_to_pretty_json(Macro{"upper", {}}));
  write(".json", macro_to_pretty_json(Macro{"", {}}));
  write("renamed.json", macro_to_pretty_json(Macro{"stored name", {}}));
  write("bad-utf8.json", "{\"name\":\"\xFF\",\"events\":[]}");
  fs::create_directories(dir_ / "folder.json");
  EXPECT_EQ(sorted_names(), (std::vector<std::string>{"", "good", "stored name"}));
}

// A file without an events field is a parse error that carries the parser's message.
TEST_F(MacroFolder, LoadReportsUnparsableFiles) {
  write("x.json", "{\"name\":\"x\"}");
  const auto loaded = load_macro_file(dir_, "x");
  ASSERT_FALSE(loaded);
  EXPECT_EQ(loaded.error().kind, MacroFileError::Kind::parse_failed);
  EXPECT_EQ(loaded.error().text, "Failed to parse macro: missing field `events`");
}

// The macro is rewritten under the new name's file with its name updated and its events kept, and
// the old file is removed.
TEST_F(MacroFolder, RenameRewritesUnderTheNewNameAndRemovesTheOld) {
  save("old", 2);
  ASSERT_TRUE(rename_macro_file(dir_, "old", "new: name"));
  EXPECT_EQ(files(), std::vector<std::string>{"new_ name.json"});
  const auto loaded = load_macro_file(dir_, "new: name");
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->name, "new: name");
  EXPECT_EQ(loaded->events.size(), 2u);
}

// "a:b" and "a/b" share a_b.json, so renaming between them rewrites that one file. Loading by
// "a_b", another name mapping to that file, returns the stored "a/b". Renaming a name to itself
// leaves the file as it was.
TEST_F(MacroFolder, RenameToANameOfTheSameFileStaysInPlace) {
  save("a:b", 1);
  ASSERT_TRUE(rename_macro_file(dir_, "a:b", "a/b"));
  EXPECT_EQ(files(), std::vector<std::string>{"a_b.json"});
  EXPECT_EQ(load_macro_file(dir_, "a_b")->name, "a/b");
  ASSERT_TRUE(rename_macro_file(dir_, "a/b", "a/b"));
  EXPECT_EQ(files(), std::vector<std::string>{"a_b.json"});
}

// Renaming onto a macro with exactly the target name overwrites it with the source's single event
// and removes a.json.
TEST_F(MacroFolder, RenameOntoAMacroOfThatExactNameReplacesIt) {
  save("a", 1);
  save("b", 5);
  ASSERT_TRUE(rename_macro_file(dir_, "a", "b"));
  EXPECT_EQ(files(), std::vector<std::string>{"b.json"});
  EXPECT_EQ(load_macro_file(dir_, "b")->events.size(), 1u);
}

// The not_found message quotes the name as given, not its file name.
TEST_F(MacroFolder, RenameOfAMissingMacro) {
  fs::create_directories(dir_);
  const auto renamed = rename_macro_file(dir_, "Ghost: 1", "x");
  ASSERT_FALSE(renamed);
  EXPECT_EQ(renamed.error().kind, MacroFileError::Kind::not_found);
  EXPECT_EQ(renamed.error().text, "Macro 'Ghost: 1' not found");
}

// Deleting removes only the macro file and leaves the order file. Deleting again, or in a folder
// that does not exist, still succeeds.
TEST_F(MacroFolder, DeleteRemovesTheFileAndMissingIsFine) {
  save("gone");
  ASSERT_TRUE(save_macros_order(dir_, {"gone"}));
  ASSERT_TRUE(delete_macro_file(dir_, "gone"));
  EXPECT_EQ(files(), std::vector<std::string>{"_order.json"});
  EXPECT_TRUE(delete_macro_file(dir_, "gone"));
  EXPECT_TRUE(delete_macro_file(root_ / "nowhere", "x"));
}

// The order file is no macro: a macro that would be stored as it is refused everywhere.
TEST_F(MacroFolder, OrderFileNameIsReserved) {
  ASSERT_TRUE(save_macros_order(dir_, {"x"}));
  save("x");
  // " _order " trims to the same file name, so it is refused too. Afterwards the order file keeps
  // its content and is never listed as a macro.
  for (const char* name : {"_order", " _order ", "_order"}) {
    const auto saved = save_macro_file(dir_, Macro{name, {}});
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().kind, MacroFileError::Kind::reserved_name);
    EXPECT_NE(saved.error().text.find("is reserved"), std::string::npos);
  }
  // Rename, delete and load refuse the reserved name the same way.
  EXPECT_EQ(rename_macro_file(dir_, "x", "_order").error().kind, MacroFileError::Kind::reserved_name);
  EXPECT_EQ(delete_macro_file(dir_, "_order").error().kind, MacroFileError::Kind::reserved_name);
  EXPECT_EQ(load_macro_file(dir_, "_order").error().kind, MacroFileError::Kind::reserved_name);
  EXPECT_EQ(read_whole_file(dir_ / "_order.json"), "[\n  \"x\"\n]");
  EXPECT_EQ(names(), std::vector<std::string>{"x"});
}

// Two names that give one file name never overwrite each other.
TEST_F(MacroFolder, NamesSharingAFileAreRefused) {
  // The two names differ but both map to __.json. The second save is refused with name_taken
  // instead of overwriting, and the first macro keeps its one event.
  save("中文", 1);
  const auto second = save_macro_file(dir_, Macro{"日本", {{0, WaitEvent{1}}, {1, WaitEvent{2}}}});
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().kind, MacroFileError::Kind::name_taken);
  EXPECT_EQ(second.error().text,
            "A macro named '中文' is already stored as __.json; choose a name that differs from '日本' in "
            "more than the characters a file name cannot hold");
  EXPECT_EQ(load_macro_file(dir_, "中文")->events.size(), 1u);

  save("other");
  // Renaming onto a name that maps to an occupied file is refused as well.
  EXPECT_EQ(rename_macro_file(dir_, "other", "日本").error().kind, MacroFileError::Kind::name_taken);
  EXPECT_EQ(sorted_names(), (std::vector<std::string>{"other", "中文"}));

  save("中文", 4);  // the same name replaces its own file
  EXPECT_EQ(load_macro_file(dir_, "中文")->events.size(), 4u);
}

// Slashes and dots become underscores, so each name stays a single file inside the folder. The
// listing still shows every original name because it reads them from the file contents.
TEST_F(MacroFolder, NamesNeverLeaveTheFolder) {
  for (const char* name : {"../escape", "../../x", "/etc/passwd", "..", "a/../../b"}) save(name);
  EXPECT_FALSE(fs::exists(dir_.parent_path() / "escape.json"));
  for (const auto& file : files()) EXPECT_EQ(file.find('/'), std::string::npos);
  EXPECT_EQ(sorted_names(), (std::vector<std::string>{"..", "../../x", "../escape", "/etc/passwd", "a/../../b"}));
}

// Repeated saves and an order save leave only the final files, with nothing else alongside them.
TEST_F(MacroFolder, WritesLeaveNoTemporaryFiles) {
  save("a", 3);
  save("a", 1);
  ASSERT_TRUE(save_macros_order(dir_, {"a"}));
  EXPECT_EQ(files(), (std::vector<std::string>{"_order.json", "a.json"}));
}

// A write that fails half way (here: the file-size limit) leaves the old file whole.
TEST_F(MacroFolder, FailedWriteKeepsTheOldContent) {
  save("a", 3);
  const auto before = read_whole_file(dir_ / "a.json");
  Macro big{"a", {}};
  for (std::uint64_t i = 0; i < 1000; ++i) big.events.push_back({i, TextEvent{"some text"}});

  // A 100-byte file-size limit makes writing a thousand events fail partway. SIGXFSZ is ignored so
  // the write returns an error instead of the process being killed. Both settings are restored
  // before any ASSERT can return early.
  rlimit old_limit{};
  ::getrlimit(RLIMIT_FSIZE, &old_limit);
  const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = old_limit;
  small.rlim_cur = 100;
  ::setrlimit(RLIMIT_FSIZE, &small);
  const auto saved = save_macro_file(dir_, big);
  ::setrlimit(RLIMIT_FSIZE, &old_limit);
  std::signal(SIGXFSZ, old_handler);

  // The failure is reported as file_system with the system's text. The old content stays intact
  // and no extra file remains.
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().kind, MacroFileError::Kind::file_system);
  EXPECT_EQ(saved.error().text, "File too large");
  EXPECT_EQ(read_whole_file(dir_ / "a.json"), before);
  EXPECT_EQ(files(), std::vector<std::string>{"a.json"});
}

TEST(MacroDefaults, DefaultFolder) {
  // The default folder is "macros" directly under the given data directory.
  EXPECT_EQ(default_macros_dir("/home/u/.local/share/app"), fs::path("/home/u/.local/share/app/macros"));
}

}  // namespace
}  // namespace ombrisk::core
