// Reading and writing property lists in the XML and the binary ("bplist00") form.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "platform/plist/error.hpp"
#include "platform/plist/value.hpp"

namespace platform::plist {

struct ParseLimits {
  // Containers nested deeper than this are refused.
  std::size_t max_depth = 256;
  // Bound on the memory the decoded tree may take (binary plists can share objects,
  // so a small file could otherwise expand without end). 0: 1 MiB + 64 per input byte.
  std::size_t max_decoded_bytes = 0;
};

// Binary when the input starts with "bplist", XML otherwise.
std::expected<Value, PlistError> parse(std::span<const std::uint8_t> bytes, const ParseLimits& limits = {});
std::expected<Value, PlistError> parse(std::string_view bytes, const ParseLimits& limits = {});
std::expected<Value, PlistError> parse_binary(std::span<const std::uint8_t> bytes, const ParseLimits& limits = {});
std::expected<Value, PlistError> parse_xml(std::span<const std::uint8_t> bytes, const ParseLimits& limits = {});

// Apple's layout: XML declaration, DOCTYPE, <plist version="1.0">, one tab per level.
// String bytes are written as held (callers that must send UTF-8 check the result);
// Null and control characters other than tab, LF and CR are refused. A UID is written
// as {"CF$UID": n}, which the reader turns back into a UID.
std::expected<std::string, PlistError> to_xml(const Value& value);
// Smallest integer, reference and offset sizes; no sharing of equal objects.
std::expected<Data, PlistError> to_binary(const Value& value);

}  // namespace platform::plist
