// Base64 of XML <data> elements.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/plist/value.hpp"

namespace platform::plist::detail {

// Standard alphabet with "=" padding, in lines of at most line_length characters,
// each preceded by indent and followed by '\n'.
void append_base64_lines(std::span<const std::uint8_t> bytes, std::string_view indent, std::size_t line_length,
                         std::string& out);
// White space anywhere is skipped; padding may be left out. nullopt for any other
// character outside the alphabet or for "=" before the end.
std::optional<Data> decode_base64(std::string_view text);

}  // namespace platform::plist::detail
