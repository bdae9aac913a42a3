// "bplist00": header, objects, offset table, 32-byte trailer. Every offset, count and
// reference is checked against the input before it is used, so hostile input costs
// at most the decode budget.
#include <bit>
#include <cstring>

#include "budget.hpp"
#include "platform/plist/plist.hpp"
#include "utf.hpp"

namespace platform::plist {
namespace {

constexpr std::size_t kHeaderSize = 8;
constexpr std::size_t kTrailerSize = 32;

std::unexpected<PlistError> fail(PlistErrorKind kind, std::string detail) {
  return std::unexpected(PlistError{kind, std::move(detail)});
}

std::string hex(std::uint8_t byte) {
  constexpr char kDigits[] = "0123456789ABCDEF";
  return std::string("0x") + kDigits[byte >> 4] + kDigits[byte & 0x0F];
}

bool valid_int_size(std::size_t n) { return n == 1 || n == 2 || n == 4 || n == 8; }

// Decodes one input: read() checks the trailer, then object() recurses from the top object and
// dispatches on each marker to typed helpers that bound every read by end_.
class BinaryReader {
 public:
  // limits_ keeps a reference, so the ParseLimits must outlive the reader; the budget starts from
  // the limits and the input size.
  BinaryReader(std::span<const std::uint8_t> in, const ParseLimits& limits)
      : in_(in), limits_(limits), budget_(limits, in.size()) {}

  std::expected<Value, PlistError> read() {
    if (in_.size() < kHeaderSize + kTrailerSize)
      return fail(PlistErrorKind::Truncated, "shorter than header and trailer");
    if (std::memcmp(in_.data(), "bplist00", kHeaderSize) != 0)
      return fail(PlistErrorKind::NotPlist, "missing bplist00 header");
    // end_ is where the trailer starts; every later bounds check measures against it.
    end_ = in_.size() - kTrailerSize;
    const std::uint8_t* t = in_.data() + end_;
    // Trailer layout: six unused bytes, offset size, reference size, then three big-endian 64-bit
    // fields: object count, top object index and offset-table position.
    offset_size_ = t[6];
    ref_size_ = t[7];
    num_objects_ = be(t + 8, 8);
    std::uint64_t top = be(t + 16, 8);
    table_offset_ = be(t + 24, 8);
    if (!valid_int_size(offset_size_) || !valid_int_size(ref_size_))
      return fail(PlistErrorKind::Malformed,
                  "trailer sizes " + std::to_string(offset_size_) + "/" + std::to_string(ref_size_));
    if (num_objects_ == 0) return fail(PlistErrorKind::Malformed, "no objects");
    if (top >= num_objects_) return fail(PlistErrorKind::Malformed, "top object out of range");
    if (table_offset_ < kHeaderSize || table_offset_ >= end_)
      return fail(PlistErrorKind::Truncated, "offset table outside the input");
    // Dividing instead of multiplying keeps the test free of overflow; with the table at 100, the
    // trailer at 120 and 2-byte offsets, at most 10 objects pass.
    if (num_objects_ > (end_ - table_offset_) / offset_size_)
      return fail(PlistErrorKind::Truncated, "offset table runs into the trailer");
    // Bounded by the input size through the check above.
    on_stack_.assign(static_cast<std::size_t>(num_objects_), false);
    return object(top, 0);
  }

 private:
  // Big-endian unsigned read of n bytes, n at most 8; callers check the range first.
  static std::uint64_t be(const std::uint8_t* p, std::size_t n) {
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < n; ++i) v = (v << 8) | p[i];
    return v;
  }

  // Bytes [pos, pos + n) inside the object area, or an error.
  std::expected<const std::uint8_t*, PlistError> bytes(std::uint64_t pos, std::uint64_t n) {
    // Written as two comparisons so that pos + n cannot overflow.
    if (pos > end_ || n > end_ - pos)
      return fail(PlistErrorKind::Truncated, "object data at " + std::to_string(pos) + " runs past the end");
    return in_.data() + pos;
  }

  // Element count of the marker at pos; moves pos past marker and count.
  std::expected<std::uint64_t, PlistError> count(std::uint8_t marker, std::uint64_t& pos) {
    // Skips the marker byte. A low nibble of 15 means the count follows as an integer object 0x1n
    // of 2^n bytes, n at most 3; for example 0x5F 0x11 0x01 0x2C gives 300 and moves pos four
    // bytes.
    ++pos;
    std::uint64_t low = marker & 0x0F;
    if (low != 0x0F) return low;
    auto head = bytes(pos, 1);
    if (!head) return std::unexpected(head.error());
    std::uint8_t int_marker = **head;
    std::size_t size = std::size_t{1} << (int_marker & 0x0F);
    if ((int_marker & 0xF0) != 0x10 || size > 8)
      return fail(PlistErrorKind::Malformed, "bad count marker " + hex(int_marker));
    auto p = bytes(pos + 1, size);
    if (!p) return std::unexpected(p.error());
    pos += 1 + size;
    return be(*p, size);
  }

  // Reads a ref_size_-byte object index; refusing indexes at or above num_objects_ keeps on_stack_
  // and the offset-table lookup in range.
  std::expected<std::uint64_t, PlistError> ref(std::uint64_t pos) {
    auto p = bytes(pos, ref_size_);
    if (!p) return std::unexpected(p.error());
    std::uint64_t r = be(*p, ref_size_);
    if (r >= num_objects_)
      return fail(PlistErrorKind::Malformed, "object reference " + std::to_string(r) + " out of range");
    return r;
  }

  // on_stack_ marks containers on the current decoding path, so a reference back to one is a
  // cycle; an object reached twice along other paths is decoded and charged again each time.
  std::expected<Value, PlistError> object(std::uint64_t index, std::size_t depth) {
    if (on_stack_[index]) return fail(PlistErrorKind::Cycle, "object " + std::to_string(index) + " contains itself");
    if (!budget_.charge_nodes(1)) return fail(PlistErrorKind::TooLarge, "decode budget exhausted");
    // index is below num_objects_, which read() checked fits inside the table.
    auto entry = bytes(table_offset_ + index * offset_size_, offset_size_);
    if (!entry) return std::unexpected(entry.error());
    std::uint64_t pos = be(*entry, offset_size_);
    // A pos below end_ makes in_[pos] readable.
    if (pos < kHeaderSize || pos >= end_)
      return fail(PlistErrorKind::Truncated,
                  "object " + std::to_string(index) + " offset " + std::to_string(pos) + " outside the input");
    std::uint8_t marker = in_[pos];
    std::uint8_t low = marker & 0x0F;
    // The high nibble selects the type; the low nibble is a size exponent or an element count,
    // depending on the type.
    switch (marker >> 4) {
      case 0x0:
        if (marker == 0x00) return Value(Null{});
        if (marker == 0x08) return Value(false);
        if (marker == 0x09) return Value(true);
        break;
      case 0x1:
        return integer(pos + 1, low);
      case 0x2:
        return real(pos + 1, low);
      case 0x3:
        // Only the 8-byte form 0x33 is a date, read as a double.
        if (marker == 0x33) {
          auto r = real(pos + 1, 3);
          if (!r) return r;
          return Value(Date{*r->as_real()});
        }
        break;
      case 0x4:
        return data(marker, pos);
      case 0x5:
        return ascii(marker, pos);
      case 0x6:
        return utf16(marker, pos);
      case 0x8:
        // The UID low nibble is the size minus one, so 1 to 16 bytes.
        return uid(pos + 1, std::size_t{low} + 1);
      case 0xA:
      // High nibble 0xC is read as an array too.
      case 0xC:
        return array(index, marker, pos, depth);
      case 0xD:
        return dictionary(index, marker, pos, depth);
      default:
        break;
    }
    return fail(PlistErrorKind::Malformed, "unknown marker " + hex(marker) + " at " + std::to_string(pos));
  }

  // low is a size exponent: 0 to 3 give 1, 2, 4 or 8 bytes, 4 gives 16.
  std::expected<Value, PlistError> integer(std::uint64_t pos, std::uint8_t low) {
    if (low > 4) return fail(PlistErrorKind::Malformed, "integer of 2^" + std::to_string(low) + " bytes");
    std::size_t size = std::size_t{1} << low;
    auto p = bytes(pos, size);
    if (!p) return std::unexpected(p.error());
    // Below 8 bytes the value is unsigned; 8 bytes are two's complement, so eight 0xFF bytes read
    // as -1.
    if (size < 8) return Value(be(*p, size));
    if (size == 8) return Value(static_cast<std::int64_t>(be(*p, 8)));
    // 128-bit: the high half only extends the sign of a 64-bit value.
    std::uint64_t high = be(*p, 8), value = be(*p + 8, 8);
    // A zero high half keeps the full unsigned range up to UINT64_MAX; an all-ones high half with
    // the low half's top bit set is a negative value.
    if (high == 0) return Value(value);
    if (high == ~std::uint64_t{0} && (value >> 63) != 0) return Value(static_cast<std::int64_t>(value));
    return fail(PlistErrorKind::Malformed, "integer beyond 64 bits");
  }

  std::expected<Value, PlistError> real(std::uint64_t pos, std::uint8_t low) {
    if (low != 2 && low != 3) return fail(PlistErrorKind::Malformed, "real of 2^" + std::to_string(low) + " bytes");
    auto p = bytes(pos, std::size_t{1} << low);
    if (!p) return std::unexpected(p.error());
    // Exponent 2 is a 4-byte float widened to double, 3 an 8-byte double.
    if (low == 2) return Value(static_cast<double>(std::bit_cast<float>(static_cast<std::uint32_t>(be(*p, 4)))));
    return Value(std::bit_cast<double>(be(*p, 8)));
  }

  std::expected<Value, PlistError> uid(std::uint64_t pos, std::size_t size) {
    auto p = bytes(pos, size);
    if (!p) return std::unexpected(p.error());
    // Bytes before the last eight must be zero so the value fits in 64 bits.
    for (std::size_t i = 0; i + 8 < size; ++i)
      if ((*p)[i] != 0) return fail(PlistErrorKind::Malformed, "UID beyond 64 bits");
    std::size_t low = size > 8 ? 8 : size;
    return Value(Uid{be(*p + (size - low), low)});
  }

  // Payload of n bytes after the marker's count, charged to the budget.
  std::expected<std::span<const std::uint8_t>, PlistError> payload(std::uint8_t marker, std::uint64_t& pos,
                                                                   std::uint64_t unit) {
    auto n = count(marker, pos);
    if (!n) return std::unexpected(n.error());
    // unit is the element width (1 for bytes and ASCII, 2 for UTF-16 units); dividing avoids
    // overflow, and the payload must end before the trailer.
    if (*n > (end_ - pos) / unit)
      return fail(PlistErrorKind::Truncated,
                  std::to_string(*n) + " elements at " + std::to_string(pos) + " run past the end");
    std::size_t size = static_cast<std::size_t>(*n * unit);
    // Charged at the payload size before anything is copied.
    if (!budget_.charge(size)) return fail(PlistErrorKind::TooLarge, "decode budget exhausted");
    return std::span<const std::uint8_t>(in_.data() + pos, size);
  }

  std::expected<Value, PlistError> data(std::uint8_t marker, std::uint64_t pos) {
    auto p = payload(marker, pos, 1);
    if (!p) return std::unexpected(p.error());
    return Value(Data(p->begin(), p->end()));
  }

  std::expected<Value, PlistError> ascii(std::uint8_t marker, std::uint64_t pos) {
    auto p = payload(marker, pos, 1);
    if (!p) return std::unexpected(p.error());
    std::string text(p->begin(), p->end());
    if (!detail::is_ascii(text))
      return fail(PlistErrorKind::BadEncoding, "non-ASCII byte in ASCII string at " + std::to_string(pos));
    return Value(std::move(text));
  }

  std::expected<Value, PlistError> utf16(std::uint8_t marker, std::uint64_t pos) {
    auto p = payload(marker, pos, 2);
    if (!p) return std::unexpected(p.error());
    // UTF-8 of a UTF-16 string is at most 1.5 times its size; charge the extra half.
    if (!budget_.charge(p->size() / 2)) return fail(PlistErrorKind::TooLarge, "decode budget exhausted");
    // With 4 payload bytes the total charge is 4 + 2 = 6, the UTF-8 size of two 3-byte sequences.
    auto text = detail::utf16be_to_utf8(*p);
    if (!text) return fail(PlistErrorKind::BadEncoding, "unpaired surrogate in string at " + std::to_string(pos));
    return Value(std::move(*text));
  }

  // Reserves room for n children after checking the refs exist and fit the budget.
  std::expected<std::uint64_t, PlistError> children(std::uint8_t marker, std::uint64_t& pos, std::uint64_t per_child,
                                                    std::size_t depth) {
    // The depth test comes before the count is read, so a container at this depth is refused even
    // when empty.
    if (depth >= limits_.max_depth)
      return fail(PlistErrorKind::TooDeep, "more than " + std::to_string(limits_.max_depth) + " nested containers");
    auto n = count(marker, pos);
    if (!n) return std::unexpected(n.error());
    // per_child is 1 for arrays and 2 for dictionaries, whose key references are followed by as
    // many value references.
    if (*n > (end_ - pos) / (per_child * ref_size_))
      return fail(PlistErrorKind::Truncated,
                  std::to_string(*n) + " references at " + std::to_string(pos) + " run past the end");
    // Charges one node per child slot up front, on top of the node each child charges in object().
    if (!budget_.charge_nodes(static_cast<std::size_t>(*n)))
      return fail(PlistErrorKind::TooLarge, "decode budget exhausted");
    return *n;
  }

  std::expected<Value, PlistError> array(std::uint64_t index, std::uint8_t marker, std::uint64_t pos,
                                         std::size_t depth) {
    auto n = children(marker, pos, 1, depth);
    if (!n) return std::unexpected(n.error());
    Array items;
    items.reserve(static_cast<std::size_t>(*n));
    // Marked while the items decode, so a reference back to this array is reported as a cycle.
    on_stack_[index] = true;
    for (std::uint64_t i = 0; i < *n; ++i) {
      auto r = ref(pos + i * ref_size_);
      if (!r) return std::unexpected(r.error());
      auto item = object(*r, depth + 1);
      if (!item) return item;
      items.push_back(std::move(*item));
    }
    on_stack_[index] = false;
    return Value(std::move(items));
  }

  std::expected<Value, PlistError> dictionary(std::uint64_t index, std::uint8_t marker, std::uint64_t pos,
                                              std::size_t depth) {
    auto n = children(marker, pos, 2, depth);
    if (!n) return std::unexpected(n.error());
    Dictionary dict;
    on_stack_[index] = true;
    for (std::uint64_t i = 0; i < *n; ++i) {
      auto key_ref = ref(pos + i * ref_size_);
      if (!key_ref) return std::unexpected(key_ref.error());
      // Key i's reference sits at pos + i * ref_size_, its value's at pos + (n + i) * ref_size_.
      auto value_ref = ref(pos + (*n + i) * ref_size_);
      if (!value_ref) return std::unexpected(value_ref.error());
      auto key = object(*key_ref, depth + 1);
      if (!key) return key;
      std::string* key_text = key->get_if<std::string>();
      // Keys must decode to strings, ASCII or UTF-16; any other type is refused.
      if (!key_text)
        return fail(PlistErrorKind::Malformed, "dictionary key of type " + std::string(type_name(key->type())));
      auto value = object(*value_ref, depth + 1);
      if (!value) return value;
      // append keeps repeated keys, so callers can detect duplicates.
      dict.append(std::move(*key_text), std::move(*value));
    }
    on_stack_[index] = false;
    return Value(std::move(dict));
  }

  std::span<const std::uint8_t> in_;
  // Reference to the caller's limits, read for max_depth.
  const ParseLimits& limits_;
  // Shared by every node, payload and child-slot charge of one parse.
  detail::DecodeBudget budget_;
  std::uint64_t end_ = 0;  // start of the trailer
  std::size_t offset_size_ = 0, ref_size_ = 0;
  std::uint64_t num_objects_ = 0, table_offset_ = 0;
  // One flag per object index, true while that container is being decoded.
  std::vector<bool> on_stack_;
};

}  // namespace

// A fresh reader per call, so no state carries between parses.
std::expected<Value, PlistError> parse_binary(std::span<const std::uint8_t> bytes, const ParseLimits& limits) {
  return BinaryReader(bytes, limits).read();
}

}  // namespace platform::plist
