// Property-list values: one tree type shared by the XML, binary and keyed-archive codecs.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace platform::plist {

class Value;
struct Entry;

using Data = std::vector<std::uint8_t>;
using Array = std::vector<Value>;

// Binary plists and keyed archives know a null object; XML has no way to write one.
struct Null {
  friend bool operator==(Null, Null) = default;
};

// Seconds since 2001-01-01T00:00:00Z, the reference date of property lists.
struct Date {
  double seconds = 0;
  friend bool operator==(Date, Date) = default;
};

// Object reference of keyed archives; only the binary form has a marker for it.
struct Uid {
  std::uint64_t value = 0;
  friend bool operator==(Uid, Uid) = default;
};

// Plist integers span INT64_MIN .. UINT64_MAX. Each number has one representation,
// so 7 read from any source compares equal to 7 built from any integer type.
class Integer {
 public:
  constexpr Integer() = default;
  template <std::signed_integral T>
  constexpr Integer(T v) : bits_(static_cast<std::uint64_t>(static_cast<std::int64_t>(v))), negative_(v < 0) {}
  template <std::unsigned_integral T>
  requires(!std::same_as<T, bool>) constexpr Integer(T v) : bits_(v) {}

  constexpr bool negative() const { return negative_; }
  constexpr std::optional<std::int64_t> as_i64() const {
    if (!negative_ && bits_ > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(bits_);
  }
  constexpr std::optional<std::uint64_t> as_u64() const {
    if (negative_) return std::nullopt;
    return bits_;
  }
  // The 64 bits as stored on the wire: two's complement when negative.
  constexpr std::uint64_t bits() const { return bits_; }
  std::string to_string() const;

  friend constexpr bool operator==(Integer, Integer) = default;

 private:
  std::uint64_t bits_ = 0;
  bool negative_ = false;
};

enum class Type { Null, Boolean, Integer, Real, String, Data, Date, Uid, Array, Dictionary };
std::string_view type_name(Type type);

// Entries in the order they were inserted or read. A reader keeps a repeated key as
// often as it appears, so callers can refuse duplicates; lookups see the last one.
class Dictionary {
 public:
  // Out of line: Entry is still incomplete here, and some compilers (clang) would
  // otherwise instantiate the vector's destructor on the spot.
  Dictionary();
  Dictionary(std::initializer_list<Entry> entries);
  Dictionary(const Dictionary&);
  Dictionary(Dictionary&&) noexcept;
  Dictionary& operator=(const Dictionary&);
  Dictionary& operator=(Dictionary&&) noexcept;
  ~Dictionary();

  std::size_t size() const;
  bool empty() const;
  std::span<const Entry> entries() const;
  std::span<Entry> entries();
  const Entry* begin() const;
  const Entry* end() const;

  // The value of the key's last entry, or nullptr.
  const Value* find(std::string_view key) const;
  Value* find(std::string_view key);
  bool contains(std::string_view key) const;
  std::size_t count(std::string_view key) const;
  // Keys that occur more than once, each listed once, in order of first appearance.
  std::vector<std::string_view> duplicate_keys() const;
  bool has_duplicates() const;

  // Replaces the value of the key's last entry, or appends a new entry.
  Value& set(std::string key, Value value);
  // Appends even when the key is present.
  void append(std::string key, Value value);
  // Removes every entry of the key; returns how many there were.
  std::size_t erase(std::string_view key);

  // Typed lookups: nullopt / nullptr when the key is absent or holds another type.
  std::optional<std::string_view> get_string(std::string_view key) const;
  std::optional<bool> get_bool(std::string_view key) const;
  std::optional<std::int64_t> get_i64(std::string_view key) const;
  std::optional<std::uint64_t> get_u64(std::string_view key) const;
  std::optional<double> get_real(std::string_view key) const;
  std::optional<std::span<const std::uint8_t>> get_data(std::string_view key) const;
  std::optional<Date> get_date(std::string_view key) const;
  std::optional<Uid> get_uid(std::string_view key) const;
  const Array* get_array(std::string_view key) const;
  const Dictionary* get_dict(std::string_view key) const;

  friend bool operator==(const Dictionary& a, const Dictionary& b);

 private:
  std::vector<Entry> entries_;
};

class Value {
 public:
  using Storage = std::variant<Null, bool, Integer, double, std::string, Data, Date, Uid, Array, Dictionary>;

  Value() = default;
  Value(Null) {}
  Value(bool b) : v_(b) {}
  template <std::integral T>
  requires(!std::same_as<T, bool>) Value(T v) : v_(Integer(v)) {}
  Value(Integer i) : v_(i) {}
  Value(double d) : v_(d) {}
  Value(const char* s) : v_(std::string(s)) {}
  Value(std::string_view s) : v_(std::string(s)) {}
  Value(std::string s) : v_(std::move(s)) {}
  Value(Data d) : v_(std::move(d)) {}
  Value(Date d) : v_(d) {}
  Value(Uid u) : v_(u) {}
  Value(Array a) : v_(std::move(a)) {}
  Value(Dictionary d) : v_(std::move(d)) {}

  Type type() const { return static_cast<Type>(v_.index()); }
  bool is_null() const { return type() == Type::Null; }

  std::optional<bool> as_bool() const;
  std::optional<Integer> as_integer() const;
  std::optional<std::int64_t> as_i64() const;
  std::optional<std::uint64_t> as_u64() const;
  std::optional<double> as_real() const;
  std::optional<std::string_view> as_string() const;
  std::optional<std::span<const std::uint8_t>> as_data() const;
  std::optional<Date> as_date() const;
  std::optional<Uid> as_uid() const;
  const Array* as_array() const { return std::get_if<Array>(&v_); }
  Array* as_array() { return std::get_if<Array>(&v_); }
  const Dictionary* as_dict() const { return std::get_if<Dictionary>(&v_); }
  Dictionary* as_dict() { return std::get_if<Dictionary>(&v_); }

  // Direct access to any alternative, e.g. to move a string or data out.
  template <class T>
  const T* get_if() const {
    return std::get_if<T>(&v_);
  }
  template <class T>
  T* get_if() {
    return std::get_if<T>(&v_);
  }
  const Storage& storage() const { return v_; }

  friend bool operator==(const Value& a, const Value& b);

 private:
  Storage v_;
};

struct Entry {
  std::string key;
  Value value;
};
bool operator==(const Entry& a, const Entry& b);

// A readable multi-line rendering for log lines. Data shows only its length, so
// key material never reaches a log through it.
std::string describe(const Value& value);

}  // namespace platform::plist
