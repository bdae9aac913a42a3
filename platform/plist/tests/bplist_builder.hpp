// Hand-assembled binary plists, for inputs our writer would never produce.
#pragma once

#include <optional>
#include <vector>

#include "platform/plist/value.hpp"

namespace platform::plist::testing {

// Builds a binary plist from raw object bytes. It writes the magic, the objects back to back, an
// offset table, and a 32-byte trailer. Offsets are computed from the layout and then overridden,
// and the count and table fields may be set to values that disagree with the data, to make
// inconsistent files.
struct Bplist {
  // Refs inside object bytes are not rewritten, so they must already be ref_size bytes wide.
  std::vector<Data> objects;  // each object's bytes, marker first
  std::uint64_t top = 0;
  std::uint8_t offset_size = 1;
  std::uint8_t ref_size = 1;
  std::optional<std::uint64_t> num_objects;   // default: objects.size()
  std::optional<std::uint64_t> table_offset;  // default: where the table is written
  // Pairs of object index and offset that replace computed offsets. at() throws if an index names
  // no object.
  std::vector<std::pair<std::size_t, std::uint64_t>> offset_overrides;

  Data build() const {
    Data out{'b', 'p', 'l', 'i', 's', 't', '0', '0'};
    std::vector<std::uint64_t> offsets;
    for (const Data& o : objects) {
      offsets.push_back(out.size());
      out.insert(out.end(), o.begin(), o.end());
    }
    for (auto [index, value] : offset_overrides) offsets.at(index) = value;
    std::uint64_t table = out.size();
    for (std::uint64_t off : offsets) put(out, off, offset_size);
    // Trailer: six zero bytes, offset size, ref size, then 8-byte object count, top index and
    // table offset, 32 bytes in all.
    out.insert(out.end(), 6, 0);
    out.push_back(offset_size);
    out.push_back(ref_size);
    put(out, num_objects.value_or(objects.size()), 8);
    put(out, top, 8);
    put(out, table_offset.value_or(table), 8);
    return out;
  }

  // Appends the low n bytes of v, most significant first. put(out, 10, 8) appends seven zeros and
  // 0x0A, and any higher bytes of v are dropped.
  static void put(Data& out, std::uint64_t v, std::size_t n) {
    for (std::size_t i = n; i-- > 0;) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  }
};

}  // namespace platform::plist::testing
