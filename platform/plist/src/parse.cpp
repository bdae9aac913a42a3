/*
 * Chooses a parser from the leading bytes. "bplist" followed by "00" goes to the binary parser,
 * any other "bplist" version is refused, and all other input goes to the XML parser.
 */
#include <cstring>

#include "platform/plist/plist.hpp"

namespace platform::plist {

std::expected<Value, PlistError> parse(std::span<const std::uint8_t> bytes, const ParseLimits& limits) {
  // Empty input is refused before any format check.
  if (bytes.empty()) return std::unexpected(PlistError{PlistErrorKind::NotPlist, "empty input"});
  constexpr std::string_view kMagic = "bplist";
  if (bytes.size() >= kMagic.size() && std::memcmp(bytes.data(), kMagic.data(), kMagic.size()) == 0) {
    if (bytes.size() >= 8 && bytes[6] == '0' && bytes[7] == '0') return parse_binary(bytes, limits);
    return std::unexpected(PlistError{PlistErrorKind::NotPlist, "unsupported binary property-list version"});
  }
  return parse_xml(bytes, limits);
}

std::expected<Value, PlistError> parse(std::string_view bytes, const ParseLimits& limits) {
  return parse(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), limits);
}

}  // namespace platform::plist
