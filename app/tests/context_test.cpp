/*
 * Checks the compiled-in application context against fixed expectations: product identity, the one
 * window, updater and opener plugin settings, the default icon, the access rule and the embedded
 * UI assets. Every test reads one shared context, built on first use. The asset tests walk the UI
 * build folder on disk, compare each file with the brotli-decompressed table entry stored under
 * its path, and also ask the context's asset callback for the entry page.
 */
#include "context.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include "platform/shell/brotli.hpp"
#include "platform/shell/plugins/minisign.hpp"

namespace shell = platform::shell;
namespace fs = std::filesystem;

namespace {

// A function-local static is built once on first use, and that initialisation is thread-safe, so
// every test reads the same context object.
const shell::Context& context() {
  static const shell::Context c = morvantel::generated_context();
  return c;
}

// Reads the whole file as raw bytes; a file that cannot be opened yields an empty vector.
std::vector<std::uint8_t> read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

TEST(GeneratedContext, Identity) {
  EXPECT_EQ(context().product_name, "Morvantel");
  EXPECT_EQ(context().version, "1.1.10");
  EXPECT_EQ(context().identifier, "com.tevra.morvantel");
  EXPECT_EQ(context().package.name, "Morvantel");
  EXPECT_EQ(context().package.version, "1.1.10");
  EXPECT_EQ(context().package.authors, "you");
  EXPECT_TRUE(context().package.description.starts_with("Morvantel - "));
}

TEST(GeneratedContext, OneMainWindow) {
  ASSERT_EQ(context().windows.size(), 1u);
  const auto& w = context().windows[0];
  EXPECT_EQ(w.label, "main");
  EXPECT_EQ(w.title, "Morvantel");
  EXPECT_EQ(w.url, "index.html");
  EXPECT_EQ(w.inner_size, (shell::LogicalSize{380, 750}));
  EXPECT_EQ(w.min_inner_size, (shell::LogicalSize{280, 400}));
}

TEST(GeneratedContext, UpdaterSettings) {
  const auto& updater = context().plugin_config.at("updater");
  ASSERT_EQ(updater.at("endpoints").size(), 1u);
  std::string endpoint = updater["endpoints"][0];
  EXPECT_TRUE(endpoint.starts_with("https://"));
  EXPECT_TRUE(endpoint.ends_with("/update/tevra/morvantel/{{target}}-{{arch}}/{{current_version}}"));
  std::string pubkey = updater.at("pubkey");
  // The key must be exactly 152 characters long and must also parse as a public key.
  EXPECT_EQ(pubkey.size(), 152u);
  EXPECT_TRUE(shell::minisign::parse_public_key(pubkey));
  // Exactly two entries means nothing but "endpoints" and "pubkey" is set.
  EXPECT_EQ(updater.size(), 2u);
}

TEST(GeneratedContext, OpenerGetsItsUrlScope) {
  const auto& scope = context().plugin_config.at("opener").at("scope");
  EXPECT_EQ(scope.at("allow").size(), 4u);
  EXPECT_EQ(scope["allow"][0]["url"], "mailto:*");
  EXPECT_TRUE(scope.at("deny").empty());
}

TEST(GeneratedContext, DefaultIconIsOpaque32x32) {
  const auto& icon = context().default_icon;
  EXPECT_EQ(icon.width, 32u);
  EXPECT_EQ(icon.height, 32u);
  // 32 × 32 pixels × 4 bytes (RGBA) = 4096.
  ASSERT_EQ(icon.rgba.size(), 4096u);
  // Starting at index 3 and stepping by 4 visits the alpha byte of every pixel.
  for (size_t i = 3; i < icon.rgba.size(); i += 4) ASSERT_EQ(icon.rgba[i], 255) << i;
}

TEST(GeneratedContext, AccessFollowsTheCapability) {
  const auto& access = context().access;
  ASSERT_TRUE(access);
  shell::CallerInfo page{"main", "main", true};
  shell::CallerInfo banner{"main", "banner", false};
  // The same commands pass for the first caller and fail for the second, so the rule depends on
  // the caller and not only on the command name.
  EXPECT_TRUE(access("plugin:window|set_size", page));
  EXPECT_TRUE(access("plugin:opener|open_url", page));
  EXPECT_TRUE(access("list_devices", page));
  EXPECT_FALSE(access("plugin:window|close", page));
  EXPECT_FALSE(access("plugin:analytics|track", page));
  EXPECT_FALSE(access("plugin:window|set_size", banner));
  EXPECT_FALSE(access("list_devices", banner));
}

// Every file of the UI build is in the table under its absolute path and decompresses to the
// same bytes; nothing else is.
TEST(EmbeddedAssets, TableMatchesTheUiBuild) {
  fs::path dist = MORVANTEL_UI_DIST;
  std::set<std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(dist))
    if (entry.is_regular_file()) files.insert("/" + fs::relative(entry.path(), dist).generic_string());

  std::set<std::string> keys;
  for (const auto& asset : morvantel::embedded_assets()) {
    keys.insert(std::string(asset.key));
    auto bytes = shell::brotli_decompress(asset.brotli);
    ASSERT_TRUE(bytes) << asset.key;
    // substr(1) drops the leading slash; with it, the key would be an absolute path and would
    // replace `dist` instead of being joined to it.
    EXPECT_EQ(*bytes, read_file(dist / std::string(asset.key).substr(1))) << asset.key;
  }
  // Comparing the two sets shows that no file is missing from the table and that the table holds
  // no extra entry.
  EXPECT_EQ(keys, files);
  EXPECT_TRUE(keys.contains("/index.html"));
}

TEST(EmbeddedAssets, ContextServesTheEntryPage) {
  auto page = context().assets("index.html");
  ASSERT_TRUE(page);
  // Only the prefix is compared, so a value with parameters such as a charset still passes.
  EXPECT_EQ(page->mime_type.substr(0, 9), "text/html");
  std::string text(page->bytes.begin(), page->bytes.end());
  EXPECT_NE(text.find("<title>Morvantel</title>"), std::string::npos);
  // Asking for a file that is not in the table yields an empty result rather than a page.
  EXPECT_FALSE(context().assets("/missing.js"));
}
