// save_file, default_save_dir and the two link commands, on temporary folders and a recording
// link opener.
#include <unistd.h>

#include <fstream>
#include <mutex>

#include <gtest/gtest.h>

#include "commands/links.hpp"
#include "commands/user_dirs.hpp"
#include "commands_test_support.hpp"

namespace morvantel::testing {
namespace {

using json = nlohmann::ordered_json;
namespace fs = std::filesystem;

// Reads the whole file as raw bytes. A file that cannot be opened reads as an empty string.
std::string read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

TEST(SaveFile, WritesTheDecodedBytesCreatingFolders) {
  TempDir dir;
  CommandHarness harness;
  // A null value is the command's success answer. The folders a and b do not exist before this
  // call.
  EXPECT_EQ(harness.value("save_file", {{"path", dir / "a/b/shot.png"}, {"data", "aGVsbG8="}}), nullptr);
  EXPECT_EQ(read(dir / "a/b/shot.png"), "hello");

  // A second write to the same path must leave only the new bytes, not the new bytes followed by
  // what is left of the old ones.
  EXPECT_EQ(harness.value("save_file", {{"path", dir / "a/b/shot.png"}, {"data", "aGk="}}), nullptr);
  EXPECT_EQ(read(dir / "a/b/shot.png"), "hi");  // replaced whole

  // Empty data still creates the file, with zero bytes.
  EXPECT_EQ(harness.value("save_file", {{"path", dir / "c/empty.bin"}, {"data", ""}}), nullptr);
  EXPECT_TRUE(fs::exists(dir / "c/empty.bin"));
  EXPECT_EQ(fs::file_size(dir / "c/empty.bin"), 0u);
  // Nothing but the files themselves is left in the folders.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir / "a/b"), fs::directory_iterator()), 1);
}

// A relative path is resolved against the process's working folder. The old folder is restored
// before the check, so the rest of the process and the TempDir cleanup are not left inside the
// temporary folder.
TEST(SaveFile, ABareNameGoesToTheWorkingFolder) {
  TempDir dir;
  const auto previous = fs::current_path();
  fs::current_path(dir.path());
  CommandHarness harness;
  EXPECT_EQ(harness.value("save_file", {{"path", "bare.txt"}, {"data", "eA=="}}), nullptr);
  fs::current_path(previous);
  EXPECT_EQ(read(dir / "bare.txt"), "x");
}

TEST(SaveFile, RefusesDataThatIsNotStrictBase64BeforeTouchingTheDisk) {
  TempDir dir;
  CommandHarness harness;
  // Each input breaks strict form in some way: missing padding, a trailing or embedded newline, a
  // leading space, characters outside the standard alphabet, or trailing bits a strict decoder
  // rejects.
  for (const char* data : {"aGk", "aGk=\n", "aG\nk=", "a-_=", "aGl=", " aGk="}) {
    const auto error = harness.error("save_file", {{"path", dir / "new/f"}, {"data", data}});
    EXPECT_TRUE(error.starts_with("Failed to decode base64: ")) << error;
    // The prefix must be followed by a non-empty reason.
    EXPECT_GT(error.size(), std::string_view("Failed to decode base64: ").size());
  }
  // No input created the folder "new", which shows decoding is checked before any folder is made.
  EXPECT_FALSE(fs::exists(dir / "new"));
}

TEST(SaveFile, FileSystemFailures) {
  TempDir dir;
  std::ofstream(dir / "plain") << "x";
  fs::create_directory(dir / "folder");
  CommandHarness harness;
  // A folder part that is a file: the file system's text alone.
  EXPECT_EQ(harness.error("save_file", {{"path", dir / "plain/sub/f"}, {"data", ""}}), "Not a directory");
  // Each later case, unlike the first, carries the "Failed to write file: " prefix. Here the path
  // names an existing folder.
  EXPECT_EQ(harness.error("save_file", {{"path", dir / "folder"}, {"data", ""}}),
            "Failed to write file: Is a directory");
  // With a trailing slash the path has no file name, and the message quotes the path as given.
  EXPECT_EQ(harness.error("save_file", {{"path", dir / "folder/"}, {"data", ""}}),
            "Failed to write file: " + (dir / "folder/") + " names no file");
  // A std::string of length one keeps the NUL inside the JSON string, so it reaches the command
  // intact.
  EXPECT_EQ(harness.error("save_file", {{"path", dir / "f" + std::string(1, '\0') + "x"}, {"data", ""}}),
            "Failed to write file: the path holds a NUL character");
  // The NUL check runs before anything is written; the part before the NUL is not created either.
  EXPECT_FALSE(fs::exists(dir / "f"));
}

TEST(DefaultSaveDir, AnswersTheDocumentsFolderOrWhyNot) {
  commands::Services found;
  // Injecting documents_dir replaces the real lookup. Success answers the path as a string, and
  // failure puts "no Documents directory: " before the lookup's own text.
  found.documents_dir = [] { return std::expected<fs::path, std::string>("/home/u/Dokumente"); };
  EXPECT_EQ(CommandHarness(found).value("default_save_dir"), "/home/u/Dokumente");

  commands::Services none;
  none.documents_dir = [] { return std::expected<fs::path, std::string>(std::unexpected("unknown path")); };
  EXPECT_EQ(CommandHarness(none).error("default_save_dir"), "no Documents directory: unknown path");
}

struct UserDirCase {
  std::string config;
  std::optional<std::string> folder;
  // Printing the config as a JSON string escapes its newlines and quotes in failure output.
  friend void PrintTo(const UserDirCase& c, std::ostream* out) { *out << json(c.config).dump(); }
};

class UserDirEntry : public ::testing::TestWithParam<UserDirCase> {};

TEST_P(UserDirEntry, ReadsTheXdgForms) {
  const auto folder = commands::user_dir_entry(GetParam().config, "XDG_DOCUMENTS_DIR", "/home/u");
  // The result is compared as an optional string so that "no folder" matches nullopt.
  EXPECT_EQ(folder ? std::optional(folder->string()) : std::nullopt, GetParam().folder) << GetParam().config;
}

// The cases show the rules: $HOME is expanded and a trailing slash dropped, escaped quotes are
// unescaped, and leading spaces and spaces around "=" are allowed. A later valid line wins, while
// a later relative value ("Docs") is skipped and the earlier one kept. $HOMEX, an unclosed quote,
// a longer key, a commented line and empty text each give nothing.
INSTANTIATE_TEST_SUITE_P(
    Table, UserDirEntry,
    ::testing::Values(UserDirCase{"XDG_DOCUMENTS_DIR=\"$HOME/Docs\"\n", "/home/u/Docs"},
                      UserDirCase{"# comment\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\n  XDG_DOCUMENTS_DIR = \"/data/d\"",
                                  "/data/d"},
                      UserDirCase{"XDG_DOCUMENTS_DIR=\"$HOME\"", "/home/u"},
                      UserDirCase{"XDG_DOCUMENTS_DIR=\"$HOME/\"", "/home/u"},
                      UserDirCase{"XDG_DOCUMENTS_DIR=\"$HOME/My \\\"Docs\\\"/\"", "/home/u/My \"Docs\""},
                      UserDirCase{"XDG_DOCUMENTS_DIR=\"$HOME/a\"\nXDG_DOCUMENTS_DIR=\"$HOME/b\"", "/home/u/b"},
                      UserDirCase{"XDG_DOCUMENTS_DIR=\"$HOME/a\"\nXDG_DOCUMENTS_DIR=\"Docs\"", "/home/u/a"},
                      UserDirCase{"XDG_DOCUMENTS_DIR=\"$HOMEX/a\"", std::nullopt},
                      UserDirCase{"XDG_DOCUMENTS_DIR=\"$HOME/a", std::nullopt},
                      UserDirCase{"XDG_DOCUMENTS_DIRX=\"/a\"", std::nullopt},
                      UserDirCase{"#XDG_DOCUMENTS_DIR=\"/a\"", std::nullopt},
                      UserDirCase{"", std::nullopt}));

TEST(UserDocumentsDir, ConfigFileThenHomeDocuments) {
  TempDir dir;
  std::map<std::string, std::string> env{{"HOME", dir.path().string()}};
  // Environment lookups are served from the in-memory map, so the test controls HOME and
  // XDG_CONFIG_HOME without touching the process environment.
  const ombrisk::core::EnvLookup lookup = [&](const char* name) -> std::optional<std::string> {
    auto it = env.find(name);
    return it == env.end() ? std::nullopt : std::optional(it->second);
  };
  // With no config file present, the answer falls back to $HOME/Documents.
  EXPECT_EQ(commands::user_documents_dir(lookup), dir.path() / "Documents");

  fs::create_directories(dir.path() / ".config");
  std::ofstream(dir / ".config/user-dirs.dirs") << "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n";
  EXPECT_EQ(commands::user_documents_dir(lookup), dir.path() / "Dokumente");

  fs::create_directories(dir.path() / "xdg");
  std::ofstream(dir / "xdg/user-dirs.dirs") << "XDG_DOCUMENTS_DIR=\"/srv/docs\"\n";
  // XDG_CONFIG_HOME, once set, is read in place of $HOME/.config.
  env["XDG_CONFIG_HOME"] = dir / "xdg";
  EXPECT_EQ(commands::user_documents_dir(lookup), fs::path("/srv/docs"));

  env.erase("HOME");
  // Without HOME the lookup fails, even though XDG_CONFIG_HOME still points to a file holding an
  // absolute path.
  EXPECT_EQ(commands::user_documents_dir(lookup), std::unexpected(std::string("unknown path")));
}

// Records every address handed to the opener.
struct Opened {
  std::mutex mutex;
  std::vector<std::string> uris;
  // The recording lambda and take() both lock the same mutex.
  std::vector<std::string> take() {
    std::lock_guard lock(mutex);
    // Hands back the recorded addresses and leaves the list empty, so each case sees only its own
    // call.
    return std::exchange(uris, {});
  }
};

commands::Services recording(const std::shared_ptr<Opened>& opened) {
  commands::Services services;
  // The shared_ptr is captured by value, so the Opened record lives as long as any copy of these
  // services. Every call succeeds.
  services.open_link = [opened](const std::string& uri) -> std::expected<void, std::string> {
    std::lock_guard lock(opened->mutex);
    opened->uris.push_back(uri);
    return {};
  };
  return services;
}

TEST(OpenHomepage, BuildsOneAddressFromTheManyFormsOfAPath) {
  auto opened = std::make_shared<Opened>();
  CommandHarness harness(recording(opened));
  const std::string home(commands::product_homepage);
  // A missing, null, empty or blank path gives the bare homepage. Surrounding whitespace is
  // trimmed and any run of leading slashes becomes one, while inner double slashes and spaces are
  // kept as given. "///" gives the homepage plus a single "/".
  const std::vector<std::pair<json, std::string>> cases = {
      {json::object(), home},
      {{{"path", nullptr}}, home},
      {{{"path", ""}}, home},
      {{{"path", "   \t"}}, home},
      {{{"path", "en/hardware"}}, home + "/en/hardware"},
      {{{"path", "/en/hardware"}}, home + "/en/hardware"},
      {{{"path", "///en/hardware"}}, home + "/en/hardware"},
      {{{"path", "  en/hardware  "}}, home + "/en/hardware"},
      {{{"path", "///"}}, home + "/"},
      {{{"path", "zh/a b//c"}}, home + "/zh/a b//c"},
  };
  for (const auto& [args, address] : cases) {
    EXPECT_EQ(harness.value("open_homepage", args), nullptr);
    // Each call must open exactly one address.
    EXPECT_EQ(opened->take(), std::vector<std::string>{address}) << args.dump();
  }
}

TEST(OpenPlatformTools, OpensTheDownloadPage) {
  auto opened = std::make_shared<Opened>();
  CommandHarness harness(recording(opened));
  EXPECT_EQ(harness.value("open_platform_tools"), nullptr);
  EXPECT_EQ(opened->take(), std::vector<std::string>{std::string(commands::platform_tools_page)});
  // The page constant is opened as it stands; this only pins how it ends.
  EXPECT_TRUE(commands::platform_tools_page.ends_with("/tools/releases/platform-tools"));
}

TEST(OpenLinks, AnswerTheOpenersOwnError) {
  commands::Services services;
  services.open_link = [](const std::string& uri) -> std::expected<void, std::string> {
    // The opener's error text must come back as the command's error, unchanged.
    return std::unexpected("cannot open " + uri + ": no handler");
  };
  CommandHarness harness(std::move(services));
  EXPECT_EQ(harness.error("open_homepage"), "cannot open " + std::string(commands::product_homepage) + ": no handler");
  EXPECT_EQ(harness.error("open_platform_tools"),
            "cannot open " + std::string(commands::platform_tools_page) + ": no handler");
}

}  // namespace
}  // namespace morvantel::testing
