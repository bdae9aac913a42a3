// Reading JSON text into a Value: strict, bounded and without recursion.
#pragma once

#include <cstddef>
#include <string_view>

#include "platform/json/error.hpp"
#include "platform/json/value.hpp"

namespace platform::json {

enum class DuplicateKeys {
  refuse,     // a key twice in one object: ErrorKind::duplicate_field naming the key
  last_wins,  // the later value replaces the earlier one, at the earlier one's position
};

struct ParseOptions {
  DuplicateKeys duplicates = DuplicateKeys::refuse;
  std::size_t max_depth = 128;  // nesting of arrays and objects; deeper is ErrorKind::too_deep
};

// The whole text must be one JSON value (white space around it allowed). No comments, no trailing
// commas, strings must be valid UTF-8, numbers too large for a double are refused. Integers keep their
// form: 66 is an integer, 66.0 and 1e3 are floats, integers beyond the 64-bit range become floats.
// Every fault carries its Position.
Result<Value> parse(std::string_view text, ParseOptions options = {});

}  // namespace platform::json
