/*
 * Tests the Brotli helpers and the embedded asset lookup. The Brotli tests check that data
 * survives a round trip and that broken streams are rejected. The lookup tests check that a table
 * mapping exact paths to compressed bytes answers with the decompressed bytes and a MIME type, and
 * with nothing for any other path or an entry that fails to decompress.
 */
#include "platform/shell/assets.hpp"
#include "platform/shell/brotli.hpp"

#include <gtest/gtest.h>

#include <random>

namespace shell = platform::shell;

namespace {

std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

// The fixed seed makes the bytes the same on every run; random bytes barely compress, so the
// packed stream stays large.
std::vector<std::uint8_t> noise(size_t size) {
  std::mt19937 gen(7);
  std::vector<std::uint8_t> out(size);
  for (auto& b : out) b = static_cast<std::uint8_t>(gen());
  return out;
}

}  // namespace

TEST(Brotli, RoundTripsAcrossWorkingBufferSizes) {
  // Covers empty input, sizes on either side of 4096, and one much larger input.
  for (size_t size : {size_t{0}, size_t{1}, size_t{4095}, size_t{4096}, size_t{4097}, size_t{300000}}) {
    auto data = noise(size);
    auto packed = shell::brotli_compress(data);
    auto unpacked = shell::brotli_decompress(packed);
    ASSERT_TRUE(unpacked) << size;
    EXPECT_EQ(*unpacked, data) << size;
  }
}

TEST(Brotli, TextShrinks) {
  std::string text;
  for (int i = 0; i < 2000; ++i) text += "function f" + std::to_string(i % 10) + "() { return 1; }\n";
  auto packed = shell::brotli_compress(bytes_of(text));
  // Ten repeating lines of source should pack to under a tenth of their size.
  EXPECT_LT(packed.size(), text.size() / 10);
}

TEST(Brotli, BadDataGivesNothing) {
  auto packed = shell::brotli_compress(noise(10000));
  // Three broken forms of one valid stream: its first half only, one extra byte at the end, and
  // one byte inverted.
  auto truncated = std::vector(packed.begin(), packed.begin() + packed.size() / 2);
  auto trailing = packed;
  trailing.push_back(0x42);
  auto flipped = packed;
  flipped[flipped.size() / 3] ^= 0xff;
  EXPECT_FALSE(shell::brotli_decompress(truncated));
  EXPECT_FALSE(shell::brotli_decompress(trailing));
  EXPECT_FALSE(shell::brotli_decompress(bytes_of("<html>not brotli</html>")));
  // A flipped byte may still decode into other bytes; it must never decode into the original.
  if (auto out = shell::brotli_decompress(flipped)) {
    // The expected value is rebuilt from the same seed, so it equals the bytes that were packed.
    EXPECT_NE(*out, noise(10000));
  }
  // An empty input is not a valid stream.
  EXPECT_FALSE(shell::brotli_decompress({}));
}

// The table holds three valid entries and one entry that is not Brotli data, so a corrupt asset
// can be looked up.
class EmbeddedAssets : public ::testing::Test {
 protected:
  std::vector<std::uint8_t> page = bytes_of("<!doctype html><title>Morvantel</title><div id=root>");
  std::vector<std::uint8_t> script = bytes_of("console.log('hi')");
  std::vector<std::uint8_t> style = bytes_of("body{margin:0}");
  std::vector<std::uint8_t> packed_page = shell::brotli_compress(page);
  std::vector<std::uint8_t> packed_script = shell::brotli_compress(script);
  std::vector<std::uint8_t> packed_style = shell::brotli_compress(style);
  std::vector<std::uint8_t> garbage = bytes_of("definitely not brotli");
  std::vector<shell::EmbeddedAsset> table{
      {"/index.html", packed_page},
      {"/assets/index-1a2b.js", packed_script},
      {"/assets/index-3c4d.css", packed_style},
      {"/assets/broken.png", garbage},
  };
  shell::AssetLookup lookup = shell::embedded_assets(table);
};

TEST_F(EmbeddedAssets, ExactKeyGivesDecompressedBytesAndType) {
  struct Case {
    std::string_view path;
    const std::vector<std::uint8_t>* bytes;
    std::string_view mime_start;
  };
  // The leading slash is optional; the script's type is checked separately below, so no prefix is
  // required here.
  for (auto [path, bytes, mime] : std::vector<Case>{{"/index.html", &page, "text/html"},
                                                     {"index.html", &page, "text/html"},
                                                     {"/assets/index-1a2b.js", &script, ""},
                                                     {"/assets/index-3c4d.css", &style, "text/css"}}) {
    auto asset = lookup(path);
    ASSERT_TRUE(asset) << path;
    EXPECT_EQ(asset->bytes, *bytes) << path;
    EXPECT_TRUE(asset->mime_type.starts_with(mime)) << path << " " << asset->mime_type;
  }
  // Module scripts are refused by the engine unless served with a JavaScript type.
  EXPECT_NE(lookup("/assets/index-1a2b.js")->mime_type.find("javascript"), std::string::npos);
}

TEST_F(EmbeddedAssets, OtherPathsGiveNothing) {
  // Paths are not normalised: a different case, a query string, dot segments, a doubled slash, a
  // directory or the root all miss.
  for (auto path : {"/", "", "/index.htm", "/INDEX.HTML", "/assets/", "/assets/index-1a2b.js?x=1",
                    "/../index.html", "//index.html"})
    EXPECT_FALSE(lookup(path)) << path;
}

// A failed decompression gives no asset rather than the raw stored bytes.
TEST_F(EmbeddedAssets, CorruptEntryGivesNothing) { EXPECT_FALSE(lookup("/assets/broken.png")); }

TEST(EmbeddedAssetsEmpty, EmptyTableAnswersNothing) {
  auto lookup = shell::embedded_assets({});
  EXPECT_FALSE(lookup("/index.html"));
}
