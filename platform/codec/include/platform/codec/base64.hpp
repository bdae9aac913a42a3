// Base64 with the standard alphabet (A-Z a-z 0-9 + /) and "=" padding.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform::codec {

// Always padded to whole four-character groups, no line breaks.
std::string base64_encode(std::span<const std::uint8_t> bytes);
std::string base64_encode(std::string_view bytes);

struct Base64Options {
  bool padding_required = true;   // false: a final group of 2 or 3 characters without "=" is accepted
  bool skip_whitespace = false;   // true: blanks, tabs, CR and LF anywhere are ignored (XML data bodies)
};

struct Base64Error {
  enum class Kind {
    invalid_symbol,       // a byte outside the alphabet (or "=" inside the text); offset, symbol
    invalid_length,       // the symbols do not make whole groups (a lone last symbol, missing padding)
    invalid_padding,      // wrong number of "=", or "=" followed by more symbols
    invalid_last_symbol,  // the last symbol carries bits that no byte uses (non-canonical)
  };
  Kind kind;
  std::size_t offset = 0;  // byte offset in the input
  std::uint8_t symbol = 0;

  // "Invalid symbol 45, offset 3.", "Invalid input length.", "Invalid padding",
  // "Invalid last symbol 66, offset 5."
  std::string message() const;
};

// Strict by default: padding present and canonical, no white space, every leftover bit zero.
std::expected<std::vector<std::uint8_t>, Base64Error> base64_decode(std::string_view text,
                                                                     Base64Options options = {});

}  // namespace platform::codec
