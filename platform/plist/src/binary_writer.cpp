// Writes children before their container, so every reference is known when the
// container is written; the top object is therefore the last one.
#include <bit>
#include <string>

#include "platform/plist/plist.hpp"
#include "utf.hpp"

namespace platform::plist {
namespace {

std::unexpected<PlistError> fail(PlistErrorKind kind, std::string detail) {
  return std::unexpected(PlistError{kind, std::move(detail)});
}

std::size_t bytes_for(std::uint64_t max) {
  if (max <= 0xFF) return 1;
  if (max <= 0xFFFF) return 2;
  if (max <= 0xFFFFFFFF) return 4;
  return 8;
}

void put_be(Data& out, std::uint64_t v, std::size_t n) {
  for (std::size_t i = n; i-- > 0;) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// Uses the same nesting bound as a default ParseLimits.
constexpr std::size_t kMaxDepth = ParseLimits{}.max_depth;

// Builds the output in one pass: write() counts objects to size the references, writes the header
// and object tree, then the offset table and trailer.
class BinaryWriter {
 public:
  std::expected<Data, PlistError> write(const Value& root) {
    auto total = count(root, 0);
    if (!total) return std::unexpected(total.error());
    // Example: 300 objects give a largest index of 299, so references take 2 bytes.
    ref_size_ = bytes_for(*total - 1);
    offsets_.reserve(static_cast<std::size_t>(*total));
    out_.assign({'b', 'p', 'l', 'i', 's', 't', '0', '0'});
    auto top = object(root);
    if (!top) return std::unexpected(top.error());
    std::uint64_t table_offset = out_.size();
    // Offsets are appended in increasing order, so the last one is the largest and sets the offset
    // size.
    std::size_t offset_size = bytes_for(offsets_.empty() ? 0 : offsets_.back());
    for (std::uint64_t off : offsets_) put_be(out_, off, offset_size);
    // The trailer matches the reader's: six zero bytes, both sizes, then object count, top index
    // and table offset as 64-bit big-endian.
    out_.insert(out_.end(), 6, 0);
    out_.push_back(static_cast<std::uint8_t>(offset_size));
    out_.push_back(static_cast<std::uint8_t>(ref_size_));
    put_be(out_, offsets_.size(), 8);
    put_be(out_, *top, 8);
    put_be(out_, table_offset, 8);
    return std::move(out_);
  }

 private:
  // Objects in the subtree, dictionary keys included; also refuses excessive nesting.
  std::expected<std::uint64_t, PlistError> count(const Value& v, std::size_t depth) {
    // Each dictionary entry adds its key string as a separate object, since equal objects are
    // never shared.
    std::uint64_t n = 1;
    if (const Array* a = v.as_array()) {
      if (depth >= kMaxDepth)
        return fail(PlistErrorKind::TooDeep, "more than " + std::to_string(kMaxDepth) + " nested containers");
      for (const Value& item : *a) {
        auto c = count(item, depth + 1);
        if (!c) return c;
        n += *c;
      }
    } else if (const Dictionary* d = v.as_dict()) {
      if (depth >= kMaxDepth)
        return fail(PlistErrorKind::TooDeep, "more than " + std::to_string(kMaxDepth) + " nested containers");
      for (const Entry& e : *d) {
        auto c = count(e.value, depth + 1);
        if (!c) return c;
        n += 1 + *c;
      }
    }
    return n;
  }

  // Records where the next object starts; its index is the reference other objects use.
  std::uint64_t begin_object() {
    offsets_.push_back(out_.size());
    return offsets_.size() - 1;
  }

  // Marker with its count: in the low nibble when below 15, else as an integer object.
  void marker(std::uint8_t high, std::uint64_t n) {
    // Example: 300 in an array becomes 0xAF, then 0x11 and bytes 0x01 0x2C; countr_zero turns the
    // size 1, 2, 4 or 8 into the exponent.
    if (n < 15) {
      out_.push_back(static_cast<std::uint8_t>(high | n));
      return;
    }
    out_.push_back(high | 0x0F);
    std::size_t size = bytes_for(n);
    out_.push_back(static_cast<std::uint8_t>(0x10 | std::countr_zero(size)));
    put_be(out_, n, size);
  }

  void integer(Integer i) {
    // Negatives take 8 bytes, since the reader treats only the 8-byte form as signed.
    if (i.negative()) {
      out_.push_back(0x13);
      put_be(out_, i.bits(), 8);
    } else if (i.bits() > 0x7FFFFFFFFFFFFFFF) {
      out_.push_back(0x14);
      put_be(out_, 0, 8);
      put_be(out_, i.bits(), 8);
    } else {
      // Other values take the fewest bytes, e.g. 200 is 0x10 0xC8.
      std::size_t size = bytes_for(i.bits());
      out_.push_back(static_cast<std::uint8_t>(0x10 | std::countr_zero(size)));
      put_be(out_, i.bits(), size);
    }
  }

  std::expected<std::uint64_t, PlistError> string(const std::string& s) {
    std::uint64_t id = begin_object();
    // ASCII strings are counted in bytes; others become UTF-16 big-endian in scratch_ and are
    // counted in 16-bit units.
    if (detail::is_ascii(s)) {
      marker(0x50, s.size());
      out_.insert(out_.end(), s.begin(), s.end());
      return id;
    }
    scratch_.clear();
    auto units = detail::append_utf16be(s, scratch_);
    if (!units) return fail(PlistErrorKind::BadEncoding, "string is not valid UTF-8");
    marker(0x60, *units);
    out_.insert(out_.end(), scratch_.begin(), scratch_.end());
    return id;
  }

  // References are written at the width chosen in write() from the total object count.
  void refs(const std::vector<std::uint64_t>& ids) {
    for (std::uint64_t id : ids) put_be(out_, id, ref_size_);
  }

  // Strings and containers reserve their index themselves; a container writes every child first,
  // so its index comes after all of theirs.
  std::expected<std::uint64_t, PlistError> object(const Value& v) {
    switch (v.type()) {
      case Type::String:
        return string(*v.get_if<std::string>());
      case Type::Array: {
        const Array& a = *v.as_array();
        std::vector<std::uint64_t> ids;
        ids.reserve(a.size());
        for (const Value& item : a) {
          auto id = object(item);
          if (!id) return id;
          ids.push_back(*id);
        }
        std::uint64_t id = begin_object();
        marker(0xA0, ids.size());
        refs(ids);
        return id;
      }
      case Type::Dictionary: {
        const Dictionary& d = *v.as_dict();
        std::vector<std::uint64_t> ids;
        ids.reserve(2 * d.size());
        // All keys first, then all values, the layout the reader expects.
        for (const Entry& e : d) {
          auto id = string(e.key);
          if (!id) return id;
          ids.push_back(*id);
        }
        for (const Entry& e : d) {
          auto id = object(e.value);
          if (!id) return id;
          ids.push_back(*id);
        }
        std::uint64_t id = begin_object();
        marker(0xD0, d.size());
        refs(ids);
        return id;
      }
      default:
        break;
    }
    std::uint64_t id = begin_object();
    switch (v.type()) {
      case Type::Null:
        out_.push_back(0x00);
        break;
      case Type::Boolean:
        out_.push_back(*v.as_bool() ? 0x09 : 0x08);
        break;
      case Type::Integer:
        integer(*v.as_integer());
        break;
      case Type::Real:
        // Reals always take the 8-byte double form.
        out_.push_back(0x23);
        put_be(out_, std::bit_cast<std::uint64_t>(*v.as_real()), 8);
        break;
      case Type::Date:
        out_.push_back(0x33);
        put_be(out_, std::bit_cast<std::uint64_t>(v.as_date()->seconds), 8);
        break;
      case Type::Data: {
        auto bytes = *v.as_data();
        marker(0x40, bytes.size());
        out_.insert(out_.end(), bytes.begin(), bytes.end());
        break;
      }
      case Type::Uid: {
        std::uint64_t n = v.as_uid()->value;
        std::size_t size = bytes_for(n);
        // The low nibble is the size minus one: 0x80, 0x81, 0x83 or 0x87.
        out_.push_back(static_cast<std::uint8_t>(0x80 | (size - 1)));
        put_be(out_, n, size);
        break;
      }
      default:
        break;
    }
    return id;
  }

  // scratch_ is reused across strings to hold their UTF-16 form.
  Data out_, scratch_;
  std::vector<std::uint64_t> offsets_;
  std::size_t ref_size_ = 1;
};

}  // namespace

// A fresh writer per call, since out_ is moved out at the end.
std::expected<Data, PlistError> to_binary(const Value& value) { return BinaryWriter().write(value); }

}  // namespace platform::plist
