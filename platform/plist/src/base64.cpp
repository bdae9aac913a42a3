/*
 * Encodes bytes as standard Base64 in indented lines and decodes Base64 text back to bytes, both
 * through one 64-character alphabet and a reverse table built from it at compile time. The encoder
 * turns each three bytes into four characters and pads the last group with '='; the decoder
 * gathers six bits per character and emits a byte whenever eight are available.
 */
#include "base64.hpp"

#include <array>

namespace platform::plist::detail {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Every byte outside the alphabet maps to -1, so one signed lookup both decodes a character and
// rejects a bad one.
constexpr std::array<std::int8_t, 256> make_table() {
  std::array<std::int8_t, 256> t{};
  for (auto& v : t) v = -1;
  for (int i = 0; i < 64; ++i) t[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::int8_t>(i);
  return t;
}
constexpr auto kTable = make_table();

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

}  // namespace

void append_base64_lines(std::span<const std::uint8_t> bytes, std::string_view indent, std::size_t line_length,
                         std::string& out) {
  std::string encoded;
  encoded.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    std::uint32_t v = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
    encoded += kAlphabet[(v >> 18) & 63];
    encoded += kAlphabet[(v >> 12) & 63];
    encoded += kAlphabet[(v >> 6) & 63];
    encoded += kAlphabet[v & 63];
  }
  // Example: 5 bytes leave rest 2, giving three characters and one '='; 4 bytes leave rest 1,
  // giving two characters and '=='.
  if (std::size_t rest = bytes.size() - i; rest > 0) {
    std::uint32_t v = bytes[i] << 16;
    if (rest == 2) v |= bytes[i + 1] << 8;
    encoded += kAlphabet[(v >> 18) & 63];
    encoded += kAlphabet[(v >> 12) & 63];
    encoded += rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
    encoded += '=';
  }
  for (std::size_t pos = 0; pos < encoded.size(); pos += line_length) {
    out += indent;
    out.append(encoded, pos, line_length);
    out += '\n';
  }
}

std::optional<Data> decode_base64(std::string_view text) {
  Data out;
  out.reserve(text.size() / 4 * 3 + 3);
  std::uint32_t acc = 0;
  int bits = 0;
  std::size_t padding = 0;
  for (char c : text) {
    if (is_space(c)) continue;
    if (c == '=') {
      ++padding;
      continue;
    }
    std::int8_t v = kTable[static_cast<unsigned char>(c)];
    if (v < 0 || padding > 0) return std::nullopt;
    acc = (acc << 6) | static_cast<std::uint32_t>(v);
    bits += 6;
    // Two characters give 12 bits, one byte and 4 left over; three give 18, two bytes and 2 left;
    // a lone character leaves 6 and is refused below.
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<std::uint8_t>((acc >> bits) & 0xFF));
    }
  }
  // Leftover bits must come from a whole final group: 2 or 3 characters, not 1.
  if (bits == 6 || padding > 2) return std::nullopt;
  return out;
}

}  // namespace platform::plist::detail
