/*
 * Tests directory_assets, which maps a request path to the bytes and MIME type of a file under one
 * folder, and mime_type_for, which picks the type from the extension. The fixture builds a
 * per-process temporary tree: a page, a hashed script, a file one level above the served folder,
 * and a symlink inside the folder that points at that file.
 */
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "platform/shell/asset_dir.hpp"

namespace platform::shell {
namespace {

namespace fs = std::filesystem;

struct AssetDir : ::testing::Test {
  AssetDir() {
    // The process id in the folder name keeps concurrent test processes from sharing and deleting
    // each other's files.
    root = fs::temp_directory_path() / ("shell-assets-" + std::to_string(::getpid()));
    fs::remove_all(root);
    fs::create_directories(root / "dist" / "assets");
    write(root / "dist" / "index.html", "<html></html>");
    write(root / "dist" / "assets" / "app-1a2b.js", "x=1");
    write(root / "secret.txt", "no");
    fs::create_symlink(root / "secret.txt", root / "dist" / "link.txt");
  }
  ~AssetDir() override { fs::remove_all(root); }
  static void write(const fs::path& path, const std::string& text) { std::ofstream(path) << text; }
  fs::path root;
};

TEST_F(AssetDir, ServesFilesUnderTheFolderWithTheirType) {
  auto lookup = directory_assets(root / "dist");
  auto page = lookup("/index.html");
  ASSERT_TRUE(page);
  EXPECT_EQ(std::string(page->bytes.begin(), page->bytes.end()), "<html></html>");
  EXPECT_EQ(page->mime_type, "text/html");
  auto script = lookup("/assets/app-1a2b.js");
  ASSERT_TRUE(script);
  EXPECT_EQ(script->mime_type, "text/javascript");
}

// Every path here must miss: parent steps with forward or back slashes, no leading slash, a
// directory, a missing file, a symlink leading out of the folder, the empty path and a "/./"
// segment.
TEST_F(AssetDir, NothingOutsideTheFolderOrMalformed) {
  auto lookup = directory_assets(root / "dist");
  for (const char* path : {"/../secret.txt", "/assets/../../secret.txt", "index.html", "/assets", "/missing.js",
                           "/link.txt", "/assets\\..\\..\\secret.txt", "", "/./index.html"})
    EXPECT_FALSE(lookup(path)) << path;
  // The length 13 covers the embedded NUL and the byte after it, so a lookup that stopped reading
  // at the NUL would find index.html.
  EXPECT_FALSE(lookup(std::string_view("/index.html\0x", 13)));
}

TEST(MimeType, ByExtension) {
  // Matching ignores case (".CSS"), and a path without an extension falls back to
  // application/octet-stream.
  EXPECT_EQ(mime_type_for("/a.CSS"), "text/css");
  EXPECT_EQ(mime_type_for("/a.png"), "image/png");
  EXPECT_EQ(mime_type_for("/a.woff2"), "font/woff2");
  EXPECT_EQ(mime_type_for("/a"), "application/octet-stream");
}

}  // namespace
}  // namespace platform::shell
