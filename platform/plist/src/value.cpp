/*
 * Implements Value, a variant over the property-list types, and Dictionary, an ordered list of
 * entries that may repeat keys. Lookups use the last entry with a given key. Typed getters return
 * nothing both for missing keys and for type mismatches. Equality compares stored alternatives
 * exactly, so entry order matters and an integer never equals a real.
 */
#include "platform/plist/value.hpp"

#include <algorithm>
#include <charconv>
#include <unordered_map>

namespace platform::plist {

// bits_ holds the raw 64 bits, read as signed when negative_ is set and as unsigned otherwise, so
// values above the signed maximum print in full. The 24-byte buffer fits 20 unsigned digits, or a
// sign plus 19 digits.
std::string Integer::to_string() const {
  char buf[24];
  auto r = negative_ ? std::to_chars(buf, buf + sizeof buf, static_cast<std::int64_t>(bits_))
                     : std::to_chars(buf, buf + sizeof buf, bits_);
  return std::string(buf, r.ptr);
}

std::string_view type_name(Type type) {
  switch (type) {
    case Type::Null:
      return "null";
    case Type::Boolean:
      return "boolean";
    case Type::Integer:
      return "integer";
    case Type::Real:
      return "real";
    case Type::String:
      return "string";
    case Type::Data:
      return "data";
    case Type::Date:
      return "date";
    case Type::Uid:
      return "uid";
    case Type::Array:
      return "array";
    case Type::Dictionary:
      return "dictionary";
  }
  // Reached only for a value outside the listed enumerators.
  return "unknown";
}

// ---- Dictionary

Dictionary::Dictionary() = default;
// Entries are copied from the list in order, repeated keys included.
Dictionary::Dictionary(std::initializer_list<Entry> entries) : entries_(entries) {}
Dictionary::Dictionary(const Dictionary&) = default;
Dictionary::Dictionary(Dictionary&&) noexcept = default;
Dictionary& Dictionary::operator=(const Dictionary&) = default;
Dictionary& Dictionary::operator=(Dictionary&&) noexcept = default;
Dictionary::~Dictionary() = default;

std::size_t Dictionary::size() const { return entries_.size(); }
bool Dictionary::empty() const { return entries_.empty(); }
std::span<const Entry> Dictionary::entries() const { return entries_; }
std::span<Entry> Dictionary::entries() { return entries_; }
const Entry* Dictionary::begin() const { return entries_.data(); }
const Entry* Dictionary::end() const { return entries_.data() + entries_.size(); }

// Scans from the back, so with duplicate keys the last entry wins. set and every typed getter rely
// on this.
const Value* Dictionary::find(std::string_view key) const {
  for (auto it = entries_.rbegin(); it != entries_.rend(); ++it)
    if (it->key == key) return &it->value;
  return nullptr;
}

// Reuses the const search. The cast only drops const from a pointer into this dictionary's own
// non-const storage.
Value* Dictionary::find(std::string_view key) { return const_cast<Value*>(std::as_const(*this).find(key)); }

bool Dictionary::contains(std::string_view key) const { return find(key) != nullptr; }

// Counts every entry with the key, so a result of 2 means the key is duplicated once.
std::size_t Dictionary::count(std::string_view key) const {
  return static_cast<std::size_t>(
      std::count_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.key == key; }));
}

// Each repeated key is listed once, at its second occurrence: keys a, b, a, a, b give [a, b]. The
// views point into entries_ and stay valid only until the dictionary changes.
std::vector<std::string_view> Dictionary::duplicate_keys() const {
  std::unordered_map<std::string_view, std::size_t> seen;
  std::vector<std::string_view> repeated;
  for (const Entry& e : entries_)
    if (++seen[e.key] == 2) repeated.push_back(e.key);
  return repeated;
}

bool Dictionary::has_duplicates() const { return !duplicate_keys().empty(); }

// Overwrites the last entry with this key and leaves earlier duplicates untouched; only a new key
// adds an entry. The returned reference is invalidated by later insertions.
Value& Dictionary::set(std::string key, Value value) {
  if (Value* existing = find(key)) {
    *existing = std::move(value);
    return *existing;
  }
  entries_.push_back(Entry{std::move(key), std::move(value)});
  return entries_.back().value;
}

// Adds unconditionally and may create duplicates. The unarchiver uses it to keep input order.
void Dictionary::append(std::string key, Value value) { entries_.push_back(Entry{std::move(key), std::move(value)}); }

// Removes every entry with the key and returns how many were removed, which is 0 if none matched.
std::size_t Dictionary::erase(std::string_view key) {
  return std::erase_if(entries_, [&](const Entry& e) { return e.key == key; });
}

// A nullopt result covers both a missing key and a value of another type. As with find, the last
// duplicate is used.
std::optional<std::string_view> Dictionary::get_string(std::string_view key) const {
  const Value* v = find(key);
  return v ? v->as_string() : std::nullopt;
}
std::optional<bool> Dictionary::get_bool(std::string_view key) const {
  const Value* v = find(key);
  return v ? v->as_bool() : std::nullopt;
}
std::optional<std::int64_t> Dictionary::get_i64(std::string_view key) const {
  const Value* v = find(key);
  return v ? v->as_i64() : std::nullopt;
}
std::optional<std::uint64_t> Dictionary::get_u64(std::string_view key) const {
  const Value* v = find(key);
  return v ? v->as_u64() : std::nullopt;
}
std::optional<double> Dictionary::get_real(std::string_view key) const {
  const Value* v = find(key);
  return v ? v->as_real() : std::nullopt;
}
// The span views the stored bytes and stays valid only while that entry is unchanged.
std::optional<std::span<const std::uint8_t>> Dictionary::get_data(std::string_view key) const {
  const Value* v = find(key);
  return v ? v->as_data() : std::nullopt;
}
std::optional<Date> Dictionary::get_date(std::string_view key) const {
  const Value* v = find(key);
  return v ? v->as_date() : std::nullopt;
}
std::optional<Uid> Dictionary::get_uid(std::string_view key) const {
  const Value* v = find(key);
  return v ? v->as_uid() : std::nullopt;
}
const Array* Dictionary::get_array(std::string_view key) const {
  const Value* v = find(key);
  return v ? v->as_array() : nullptr;
}
const Dictionary* Dictionary::get_dict(std::string_view key) const {
  const Value* v = find(key);
  return v ? v->as_dict() : nullptr;
}

// Compares entries in order, so the same pairs in a different order are unequal.
bool operator==(const Dictionary& a, const Dictionary& b) { return a.entries_ == b.entries_; }

// ---- Value

std::optional<bool> Value::as_bool() const {
  if (auto* b = std::get_if<bool>(&v_)) return *b;
  return std::nullopt;
}
std::optional<Integer> Value::as_integer() const {
  if (auto* i = std::get_if<Integer>(&v_)) return *i;
  return std::nullopt;
}
std::optional<std::int64_t> Value::as_i64() const {
  if (auto* i = std::get_if<Integer>(&v_)) return i->as_i64();
  return std::nullopt;
}
std::optional<std::uint64_t> Value::as_u64() const {
  if (auto* i = std::get_if<Integer>(&v_)) return i->as_u64();
  return std::nullopt;
}
std::optional<double> Value::as_real() const {
  if (auto* d = std::get_if<double>(&v_)) return *d;
  return std::nullopt;
}
std::optional<std::string_view> Value::as_string() const {
  // Returns a view of the stored string rather than a copy. It dangles if the Value changes or is
  // destroyed.
  if (auto* s = std::get_if<std::string>(&v_)) return std::string_view(*s);
  return std::nullopt;
}
std::optional<std::span<const std::uint8_t>> Value::as_data() const {
  if (auto* d = std::get_if<Data>(&v_)) return std::span<const std::uint8_t>(*d);
  return std::nullopt;
}
std::optional<Date> Value::as_date() const {
  if (auto* d = std::get_if<Date>(&v_)) return *d;
  return std::nullopt;
}
std::optional<Uid> Value::as_uid() const {
  if (auto* u = std::get_if<Uid>(&v_)) return *u;
  return std::nullopt;
}

// Different variant alternatives are never equal, and doubles compare with ==, so a NaN real is
// unequal to itself.
bool operator==(const Value& a, const Value& b) { return a.v_ == b.v_; }
bool operator==(const Entry& a, const Entry& b) { return a.key == b.key && a.value == b.value; }

}  // namespace platform::plist
