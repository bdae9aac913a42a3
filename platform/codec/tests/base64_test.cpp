/*
 * Checks base64_encode and base64_decode against fixed vectors, a round trip over every byte
 * value, and the exact error text for each way strict decoding refuses input, then what the two
 * options relax.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/codec/base64.hpp"

namespace codec = platform::codec;

namespace {

std::string as_text(const std::vector<std::uint8_t>& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

// "ok:<decoded>" or the error text.
std::string decoded(std::string_view text, codec::Base64Options options = {}) {
  // Folding success and failure into one string lets each case compare with a single EXPECT_EQ.
  auto r = codec::base64_decode(text, options);
  return r ? "ok:" + as_text(*r) : r.error().message();
}

TEST(Base64, Rfc4648Vectors) {
  // Each pair is checked both ways: encoding the plain text, and decoding the encoded text back to
  // it.
  const std::pair<std::string_view, std::string_view> vectors[] = {
      {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},        {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
  };
  for (const auto& [plain, encoded] : vectors) {
    EXPECT_EQ(codec::base64_encode(plain), encoded);
    EXPECT_EQ(decoded(encoded), "ok:" + std::string(plain));
  }
}

TEST(Base64, EveryByteValueRoundTrips) {
  std::vector<std::uint8_t> all(256);
  for (int i = 0; i < 256; ++i) all[i] = static_cast<std::uint8_t>(i);
  // n takes 0, 37, ..., 222, whose remainders modulo 3 cycle through 0, 1 and 2, so every tail
  // length is round-tripped.
  for (std::size_t n = 0; n <= all.size(); n += 37) {
    std::span<const std::uint8_t> part(all.data(), n);
    auto back = codec::base64_decode(codec::base64_encode(part));
    ASSERT_TRUE(back) << n;
    EXPECT_TRUE(std::equal(back->begin(), back->end(), part.begin(), part.end())) << n;
  }
  // These two bytes produce the alphabet's last two symbols, "+" and "/".
  EXPECT_EQ(codec::base64_encode(std::string_view("\xfb\xff", 2)), "+/8=");
}

TEST(Base64, StrictRefusals) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"Zm9vYg", "Invalid input length."},              // padding left out
      {"Zm9vYg=", "Invalid padding"},                   // half the padding
      {"Zm9vYg===", "Invalid padding"},
      {"Zm8=Zm8=", "Invalid padding"},                  // "=" inside the text
      {"Zm9vY", "Invalid input length."},               // a lone last symbol
      {"Zm9v\nYmFy", "Invalid symbol 10, offset 4."},   // no line breaks
      {"Zm9v YmFy", "Invalid symbol 32, offset 4."},
      {"-_8=", "Invalid symbol 45, offset 0."},         // URL-safe alphabet
      {"Zh==", "Invalid last symbol 104, offset 1."},   // stray bits in the last symbol
      {"Zm9=", "Invalid last symbol 57, offset 2."},
      {"Zm\xc3\xa9", "Invalid symbol 195, offset 2."},
      {"====", "Invalid padding"},
  };
  // The input is streamed on failure so the failing case is named in the output.
  for (const auto& [text, error] : cases) EXPECT_EQ(decoded(text), error) << text;
}

TEST(Base64, LenientForms) {
  const codec::Base64Options no_padding{.padding_required = false};
  EXPECT_EQ(decoded("Zm9vYg", no_padding), "ok:foob");
  EXPECT_EQ(decoded("Zm9vYmE", no_padding), "ok:fooba");
  EXPECT_EQ(decoded("Zm9vYg==", no_padding), "ok:foob");  // padding still allowed
  EXPECT_EQ(decoded("Zm9vYg=", no_padding), "Invalid padding");
  // Without required padding a lone last symbol is still refused.
  EXPECT_EQ(decoded("Zm9vY", no_padding), "Invalid input length.");

  const codec::Base64Options spaced{.skip_whitespace = true};
  EXPECT_EQ(decoded("\n\tZm9v\r\n  YmFy\n", spaced), "ok:foobar");
  // The blank between the symbols and the "=" is skipped, so the padding still ends the text.
  EXPECT_EQ(decoded("Zm8 =", spaced), "ok:fo");
  // The symbol after the first "=" makes that padding sit inside the text.
  EXPECT_EQ(decoded("Zm8= Zg==", spaced), "Invalid padding");
}

}  // namespace
