/*
 * Validates UTF-8 and converts between UTF-8 and big-endian UTF-16 code units. next_code_point is
 * the strict decoder behind both validation and UTF-16 encoding. append_utf8 rebuilds UTF-8 from
 * code points, and append_unit writes each 16-bit unit high byte first.
 */
#include "utf.hpp"

namespace platform::plist::detail {
namespace {

// Decodes one code point at text[i]; advances i. nullopt for any invalid sequence.
std::optional<char32_t> next_code_point(std::string_view text, std::size_t& i) {
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  unsigned char b0 = byte(i);
  if (b0 < 0x80) {
    ++i;
    return b0;
  }
  std::size_t len;
  char32_t cp, min;
  // The lead byte fixes the sequence length and the smallest code point allowed at that length.
  // Continuation bytes and bytes 0xF8 and above are rejected as lead bytes.
  if ((b0 & 0xE0) == 0xC0)
    len = 2, cp = b0 & 0x1F, min = 0x80;
  else if ((b0 & 0xF0) == 0xE0)
    len = 3, cp = b0 & 0x0F, min = 0x800;
  else if ((b0 & 0xF8) == 0xF0)
    len = 4, cp = b0 & 0x07, min = 0x10000;
  else
    return std::nullopt;
  // Precondition: i < text.size(). A sequence cut short by the end of text fails here, before any
  // byte past the end is read.
  if (text.size() - i < len) return std::nullopt;
  for (std::size_t k = 1; k < len; ++k) {
    unsigned char b = byte(i + k);
    if ((b & 0xC0) != 0x80) return std::nullopt;
    cp = (cp << 6) | (b & 0x3F);
  }
  // min rejects overlong forms: C0 80 decodes to 0, which is below 0x80, so it fails.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
  i += len;
  return cp;
}

// Expects a code point no larger than 0x10FFFF; larger values are not checked.
void append_utf8(char32_t cp, std::string& out) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

void append_unit(char16_t unit, Data& out) {
  out.push_back(static_cast<std::uint8_t>(unit >> 8));
  out.push_back(static_cast<std::uint8_t>(unit & 0xFF));
}

}  // namespace

bool is_ascii(std::string_view text) {
  for (char c : text)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

bool is_valid_utf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();)
    if (!next_code_point(text, i)) return false;
  return true;
}

std::optional<std::string> utf16be_to_utf8(std::span<const std::uint8_t> bytes) {
  std::string out;
  out.reserve(bytes.size());
  // A trailing odd byte is ignored, since n counts whole units only.
  std::size_t n = bytes.size() / 2;
  auto unit = [&](std::size_t k) -> char16_t { return static_cast<char16_t>((bytes[2 * k] << 8) | bytes[2 * k + 1]); };
  for (std::size_t k = 0; k < n; ++k) {
    char16_t u = unit(k);
    if (u >= 0xD800 && u <= 0xDBFF) {
      if (k + 1 >= n) return std::nullopt;
      char16_t low = unit(k + 1);
      if (low < 0xDC00 || low > 0xDFFF) return std::nullopt;
      // Example: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600.
      append_utf8(0x10000 + ((char32_t(u) - 0xD800) << 10) + (char32_t(low) - 0xDC00), out);
      ++k;
    } else if (u >= 0xDC00 && u <= 0xDFFF) {
      return std::nullopt;
    } else {
      append_utf8(u, out);
    }
  }
  return out;
}

std::optional<std::size_t> append_utf16be(std::string_view text, Data& out) {
  std::size_t units = 0;
  for (std::size_t i = 0; i < text.size();) {
    auto cp = next_code_point(text, i);
    // On failure, out keeps the units already appended for earlier code points.
    if (!cp) return std::nullopt;
    // Code points above U+FFFF become a surrogate pair and count as two units, so U+1F600 gives
    // D83D DE00.
    if (*cp >= 0x10000) {
      char32_t v = *cp - 0x10000;
      append_unit(static_cast<char16_t>(0xD800 + (v >> 10)), out);
      append_unit(static_cast<char16_t>(0xDC00 + (v & 0x3FF)), out);
      units += 2;
    } else {
      append_unit(static_cast<char16_t>(*cp), out);
      units += 1;
    }
  }
  return units;
}

}  // namespace platform::plist::detail
