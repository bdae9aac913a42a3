/*
 * Encodes bytes three at a time into four 6-bit symbols, and decodes by streaming symbols into a
 * 24-bit group that yields three bytes each time it fills. While decoding, "=" is only counted; at
 * the end the padding, the size of the unfinished group and the zero bits its last symbol must
 * carry are checked together. Base64Options relaxes the padding and whitespace rules.
 */
#include "platform/codec/base64.hpp"

#include <array>

namespace platform::codec {
namespace {

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::uint8_t kInvalid = 0xFF;

// Every byte outside the alphabet maps to 0xFF, which no 6-bit value can equal, so the decoder
// needs one lookup and no range check.
constexpr std::array<std::uint8_t, 256> make_reverse() {
  std::array<std::uint8_t, 256> table{};
  table.fill(kInvalid);
  for (std::size_t i = 0; i < kAlphabet.size(); ++i) table[static_cast<unsigned char>(kAlphabet[i])] = i;
  return table;
}
constexpr auto kReverse = make_reverse();

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

std::unexpected<Base64Error> fault(Base64Error::Kind kind, std::size_t offset = 0, std::uint8_t symbol = 0) {
  return std::unexpected(Base64Error{kind, offset, symbol});
}

}  // namespace

std::string base64_encode(std::span<const std::uint8_t> bytes) {
  std::string out;
  // Four symbols per started group of three bytes: 4 bytes reserve 8.
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    std::uint32_t n = bytes[i] << 16 | bytes[i + 1] << 8 | bytes[i + 2];
    out += kAlphabet[n >> 18 & 63];
    out += kAlphabet[n >> 12 & 63];
    out += kAlphabet[n >> 6 & 63];
    out += kAlphabet[n & 63];
  }
  // A one-byte tail gives 8 bits, two symbols whose last four bits are zero, plus "=="; a two-byte
  // tail gives three symbols plus one "=".
  const std::size_t rest = bytes.size() - i;
  if (rest == 1) {
    std::uint32_t n = bytes[i] << 16;
    out += kAlphabet[n >> 18 & 63];
    out += kAlphabet[n >> 12 & 63];
    out += "==";
  } else if (rest == 2) {
    std::uint32_t n = bytes[i] << 16 | bytes[i + 1] << 8;
    out += kAlphabet[n >> 18 & 63];
    out += kAlphabet[n >> 12 & 63];
    out += kAlphabet[n >> 6 & 63];
    out += '=';
  }
  return out;
}

std::string base64_encode(std::string_view bytes) {
  return base64_encode(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

std::expected<std::vector<std::uint8_t>, Base64Error> base64_decode(std::string_view text,
                                                                     Base64Options options) {
  using Kind = Base64Error::Kind;
  std::vector<std::uint8_t> out;
  out.reserve(text.size() / 4 * 3 + 2);

  std::uint32_t group = 0;  // bits of the symbols of the group being read
  std::size_t in_group = 0;
  std::size_t pads = 0;
  std::size_t first_pad = 0;
  std::size_t last_offset = 0;
  // Offsets reported in errors index the raw text, skipped whitespace included.
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (options.skip_whitespace && is_space(c)) continue;
    if (c == '=') {
      if (pads++ == 0) first_pad = i;
      continue;
    }
    const std::uint8_t bits = kReverse[static_cast<unsigned char>(c)];
    if (bits == kInvalid) return fault(Kind::invalid_symbol, i, static_cast<std::uint8_t>(c));
    // Any symbol after a "=" fails, so padding can only end the text; a byte outside the alphabet
    // is reported as invalid_symbol before this check.
    if (pads) return fault(Kind::invalid_padding, first_pad);  // "=" may only end the text
    group = group << 6 | bits;
    last_offset = i;
    if (++in_group == 4) {
      out.push_back(group >> 16 & 0xFF);
      out.push_back(group >> 8 & 0xFF);
      out.push_back(group & 0xFF);
      group = 0;
      in_group = 0;
    }
  }

  // One leftover symbol holds only 6 bits, no whole byte, so this fails even when padding is
  // optional.
  if (in_group == 1) return fault(Kind::invalid_length, text.size());
  const std::size_t wanted_pads = in_group == 0 ? 0 : 4 - in_group;
  // With no unfinished group wanted_pads is 0, so any "=" at all, as in "====", is wrong.
  if (pads != 0 && pads != wanted_pads) return fault(Kind::invalid_padding, first_pad);
  if (pads == 0 && wanted_pads != 0 && options.padding_required) return fault(Kind::invalid_length, text.size());

  const auto last_symbol = static_cast<std::uint8_t>(text[last_offset]);
  // Worked: "Zh" gives 25 << 6 | 33 = 0x661, whose low four bits are 1, so it fails; "Zg" gives
  // 0x660 and the byte 0x66.
  if (in_group == 2) {  // 12 bits: one byte, four bits that must be zero
    if (group & 0x0F) return fault(Kind::invalid_last_symbol, last_offset, last_symbol);
    out.push_back(group >> 4 & 0xFF);
  } else if (in_group == 3) {  // 18 bits: two bytes, two bits that must be zero
    if (group & 0x03) return fault(Kind::invalid_last_symbol, last_offset, last_symbol);
    out.push_back(group >> 10 & 0xFF);
    out.push_back(group >> 2 & 0xFF);
  }
  return out;
}

// The return after the switch covers a kind value outside the enumerators.
std::string Base64Error::message() const {
  switch (kind) {
    case Kind::invalid_symbol:
      return "Invalid symbol " + std::to_string(symbol) + ", offset " + std::to_string(offset) + ".";
    case Kind::invalid_length: return "Invalid input length.";
    case Kind::invalid_padding: return "Invalid padding";
    case Kind::invalid_last_symbol:
      return "Invalid last symbol " + std::to_string(symbol) + ", offset " + std::to_string(offset) + ".";
  }
  return "Invalid Base64";
}

}  // namespace platform::codec
