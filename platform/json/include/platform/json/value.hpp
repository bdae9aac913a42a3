// The one JSON value type of the program and its two text layouts.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace platform::json {

// Members keep the order in which they were inserted or parsed, so what we write is what callers built.
using Value = nlohmann::ordered_json;

// Compact text: no white space. Floats print in their shortest round-trip form and keep a fraction
// when integral (1.0, not 1). Only '"', '\\' and U+0000..U+001F are escaped; other characters stay raw.
// Invalid UTF-8 inside a string is replaced by U+FFFD instead of throwing.
std::string dump(const Value& value);

// Pretty text: two-space indent, ": " after keys, "[]" / "{}" for empty containers, no final newline.
std::string dump_pretty(const Value& value);

}  // namespace platform::json
