// The "YYYY-MM-DDTHH:MM:SSZ" form of XML <date> elements.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform::plist::detail {

// Seconds since 2001-01-01T00:00:00Z; nullopt unless the text has exactly that form
// with a real calendar date and time.
std::optional<double> parse_iso_date(std::string_view text);
// Whole seconds (fractions dropped toward the past); nullopt outside years 0..9999.
std::optional<std::string> format_iso_date(double seconds);

}  // namespace platform::plist::detail
