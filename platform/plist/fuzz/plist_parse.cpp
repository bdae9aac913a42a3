// Arbitrary bytes through both readers; whatever parses must encode again and read back.
#include <cstdint>
#include <cstdlib>

#include "platform/plist/keyed_archive.hpp"
#include "platform/plist/plist.hpp"

using namespace platform::plist;

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

void exercise(const Value& value) {
  (void)describe(value);
  (void)unarchive_value(value);

  // Binary output is deterministic, so a second trip must give the same bytes
  // (this also holds for NaN, which compares unequal as a value).
  auto binary = to_binary(value);
  check(binary.has_value());
  auto back = parse_binary(*binary);
  check(back.has_value());
  auto again = to_binary(*back);
  check(again.has_value() && *again == *binary);

  // XML refuses some values (null, control characters, far dates); what it writes must read.
  if (auto xml = to_xml(value))
    check(parse_xml(std::span(reinterpret_cast<const std::uint8_t*>(xml->data()), xml->size())).has_value());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::span<const std::uint8_t> bytes(data, size);
  if (auto v = parse_binary(bytes)) exercise(*v);
  if (auto v = parse_xml(bytes)) exercise(*v);
  return 0;
}
