// UTF-8 checks and the UTF-16BE form of binary plists.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/plist/value.hpp"

namespace platform::plist::detail {

bool is_ascii(std::string_view text);
// Strict: no overlong forms, no surrogates, nothing above U+10FFFF.
bool is_valid_utf8(std::string_view text);
// nullopt for an unpaired surrogate.
std::optional<std::string> utf16be_to_utf8(std::span<const std::uint8_t> units);
// Appends the big-endian code units to out; nullopt when text is not valid UTF-8,
// otherwise the number of code units appended.
std::optional<std::size_t> append_utf16be(std::string_view text, Data& out);

}  // namespace platform::plist::detail
