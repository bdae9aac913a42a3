// Why reading JSON text or decoding a JSON value failed, as data; message() gives the reader's text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json/value.hpp"

namespace platform::json {

enum class ErrorKind {
  syntax,           // the text is not JSON; detail says what the lexer met
  duplicate_field,  // a key occurs twice in one object of the text; subject = key
  too_deep,         // arrays/objects nested beyond the parse limit
  invalid_type,     // a value of the wrong JSON kind (66.0 for an integer, "1" for a number, null)
  invalid_value,    // the right kind but out of range (-1 or 2^32 for u32)
  invalid_length,   // an array form with the wrong number of elements; length = elements found
  missing_field,    // a required field is absent; subject = field name
  unknown_variant,  // a tag names no variant; subject = the tag, variants = the accepted ones
  custom,           // a caller's own refusal; detail is the whole text
};

// The JSON kind of the value a type or value fault met.
enum class Found { null, boolean, integer, floating, string, array, object };

// Where in the input text (1-based line and column, 0-based byte offset).
struct Position {
  std::size_t line = 1;
  std::size_t column = 1;
  std::size_t offset = 0;
};

struct Error {
  ErrorKind kind = ErrorKind::custom;
  std::string subject;                // field or variant name
  Found found = Found::null;          // invalid_type / invalid_value
  std::string found_text;             // the scalar as JSON text ("-1", "66.0", "\"a\""); empty otherwise
  std::string expected;               // "u32", "a string", "struct StreamSettings", ...
  std::vector<std::string> variants;  // unknown_variant: accepted names in declaration order
  std::size_t length = 0;             // invalid_length
  std::string detail;                 // syntax / custom text
  std::optional<Position> position;   // set for faults found while reading text
  std::string path;                   // where in the value, e.g. "events[3].event.x"; empty = the top

  // The reader's text, without the path:
  //   invalid type: floating point `66.0`, expected u32
  //   invalid value: integer `-1`, expected u32
  //   invalid length 4, expected struct StreamSettings with 5 elements
  //   missing field `y`          duplicate field `name` at line 1 column 20
  //   unknown variant `tap`, expected one of `touch`, `text`, `key`
  std::string message() const;

  // "integer `-1`", "floating point `66.0`", "string \"a\"", "boolean `true`", "null", "sequence", "map".
  std::string found_description() const;

  static Error invalid_type(const Value& got, std::string expected);
  static Error invalid_value(const Value& got, std::string expected);
  static Error invalid_length(std::size_t length, std::string expected);
  static Error missing_field(std::string_view name);
  static Error unknown_variant(std::string_view name, std::span<const std::string_view> accepted);
  static Error custom(std::string text);

  // Adds an outer step to path: a field name, or an array index.
  Error&& at(std::string_view field) &&;
  Error&& at(std::size_t index) &&;
};

template <class T>
using Result = std::expected<T, Error>;

}  // namespace platform::json
