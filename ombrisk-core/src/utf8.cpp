/*
 * Decodes UTF-8 one scalar at a time in utf8_next and builds everything else on that single step:
 * a validity check, a copy that replaces each bad sequence with U+FFFD, and trimming and splitting
 * on Unicode white space. utf8_next rejects overlong forms, surrogates and values above U+10FFFF.
 * On a bad sequence it reports only the bytes it has read so far, so callers that advance by the
 * step length never skip a byte that could start the next valid scalar. Every caller here passes a
 * non-empty view, which utf8_next needs because it reads the first byte unconditionally.
 */
#include "ombrisk/core/utf8.hpp"

namespace ombrisk::core {

Utf8Step utf8_next(std::string_view bytes) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return {lead, 1};

  std::size_t need;
  char32_t value;
  unsigned char low = 0x80, high = 0xBF;  // allowed range of the first continuation byte
  // Leads 0xC0 and 0xC1 are left out because they could only start overlong two-byte forms.
  if (lead >= 0xC2 && lead <= 0xDF) {
    need = 1, value = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    need = 2, value = lead & 0x0F;
    // A first continuation byte below 0xA0 after E0 would encode a value under U+0800, so it is
    // overlong; for example, E0 80 80 is rejected at its second byte.
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    need = 3, value = lead & 0x07;
    // After F0 the floor of 0x90 rejects overlong four-byte forms, and after F4 the ceiling of
    // 0x8F caps the result at U+10FFFF.
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    // This covers stray continuation bytes (0x80 to 0xBF), the overlong leads C0 and C1, and F5 to
    // FF; each costs one byte.
    return {std::nullopt, 1};
  }
  for (std::size_t i = 1; i <= need; ++i) {
    // A truncated or broken sequence reports length i: the lead plus the continuation bytes
    // accepted so far. The offending byte itself is not consumed.
    if (i >= bytes.size()) return {std::nullopt, i};
    const unsigned char c = byte(i);
    const bool ok = i == 1 ? (c >= low && c <= high) : (c >= 0x80 && c <= 0xBF);
    if (!ok) return {std::nullopt, i};
    value = (value << 6) | (c & 0x3F);
  }
  // For example, C3 A9 gives 0x03, then (0x03 << 6) | 0x29 = 0xE9, with length 2.
  return {value, need + 1};
}

bool is_valid_utf8(std::string_view bytes) {
  while (!bytes.empty()) {
    const auto step = utf8_next(bytes);
    if (!step.scalar) return false;
    bytes.remove_prefix(step.length);
  }
  return true;
}

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  while (!bytes.empty()) {
    const auto step = utf8_next(bytes);
    // Valid bytes are copied as they are. Each rejected step, whether one byte or a truncated run,
    // becomes a single EF BF BD. For example, "a\xFF" "b" becomes "a\xEF\xBF\xBD" "b".
    if (step.scalar)
      out.append(bytes.substr(0, step.length));
    else
      out.append("\xEF\xBF\xBD");
    bytes.remove_prefix(step.length);
  }
  return out;
}

// This is the Unicode White_Space set. Because it includes NBSP, NEL and the ideographic space,
// trimming and splitting treat them like ASCII blanks.
bool is_unicode_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

namespace {

// Length of the white-space scalar at the start of `text`, or 0.
std::size_t leading_space(std::string_view text) {
  const auto step = utf8_next(text);
  // Invalid bytes give 0 here, so they are never treated as space.
  return step.scalar && is_unicode_space(*step.scalar) ? step.length : 0;
}

// Length of the white-space scalar that ends `text`, or 0.
std::size_t trailing_space(std::string_view text) {
  // Walks back over at most three continuation bytes to find a lead, so the tail is at most four
  // bytes. Callers ensure text is non-empty.
  std::size_t start = text.size() - 1;
  while (start > 0 && text.size() - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80)
    --start;
  const auto tail = text.substr(start);
  const auto step = utf8_next(tail);
  // The decoded scalar must use up the whole tail. A tail made only of stray continuation bytes,
  // or a truncated sequence, counts as no space. For example, a text ending in E3 80 80 (U+3000)
  // gives 3.
  return step.scalar && step.length == tail.size() && is_unicode_space(*step.scalar) ? tail.size() : 0;
}

}  // namespace

std::string_view trim_unicode_space(std::string_view text) {
  while (!text.empty()) {
    const auto n = leading_space(text);
    if (n == 0) break;
    text.remove_prefix(n);
  }
  while (!text.empty()) {
    const auto n = trailing_space(text);
    if (n == 0) break;
    text.remove_suffix(n);
  }
  return text;
}

std::vector<std::string_view> split_unicode_space(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t start = std::string_view::npos;
  for (std::size_t i = 0; i < text.size();) {
    const auto n = leading_space(text.substr(i));
    if (n > 0) {
      if (start != std::string_view::npos) words.push_back(text.substr(start, i - start));
      start = std::string_view::npos;
      i += n;
    } else {
      if (start == std::string_view::npos) start = i;
      // A non-space step moves forward by its decoded length, and an invalid byte moves it by at
      // least 1. Bad bytes therefore stay inside the word, and the loop always moves forward.
      i += utf8_next(text.substr(i)).length;
    }
  }
  if (start != std::string_view::npos) words.push_back(text.substr(start));
  return words;
}

}  // namespace ombrisk::core
