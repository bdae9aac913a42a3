// Strict conversion of one JSON value to a C++ type: no coercion between kinds.
//
//   bool                  true / false only
//   std::string           a JSON string only
//   u8 u16 u32 u64        an integer written without fraction or exponent, 0..max; 66.0 and 1e3 are
//   i8 i16 i32 i64        invalid_type, -1 or max+1 invalid_value; the same for signed ranges
//   double                any JSON number, integers converted
//   std::optional<T>      null gives nullopt, anything else must be a T
//   std::vector<T>        an array of T
//   Value                 anything, copied
//
// Records of the program's own specialise Decode<T> (usually through decode_record, record.hpp).
#pragma once

#include <concepts>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/json/error.hpp"
#include "platform/json/value.hpp"

namespace platform::json {

// Specialise with `static Result<T> from(const Value&)`.
template <class T>
struct Decode;

template <class T>
Result<T> decode(const Value& value) {
  return Decode<T>::from(value);
}

namespace detail {
Result<std::uint64_t> decode_unsigned(const Value& value, std::uint64_t max, std::string_view name);
Result<std::int64_t> decode_signed(const Value& value, std::int64_t min, std::int64_t max,
                                   std::string_view name);

template <class T>
constexpr std::string_view integer_name() {
  constexpr bool s = std::is_signed_v<T>;
  switch (sizeof(T)) {
    case 1: return s ? "i8" : "u8";
    case 2: return s ? "i16" : "u16";
    case 4: return s ? "i32" : "u32";
    default: return s ? "i64" : "u64";
  }
}
}  // namespace detail

template <std::integral T>
  requires(!std::same_as<T, bool>)
struct Decode<T> {
  static Result<T> from(const Value& value) {
    // (GCC 12's std::expected has no transform.)
    if constexpr (std::is_signed_v<T>) {
      auto n = detail::decode_signed(value, std::numeric_limits<T>::min(), std::numeric_limits<T>::max(),
                                     detail::integer_name<T>());
      if (!n) return std::unexpected(std::move(n.error()));
      return static_cast<T>(*n);
    } else {
      auto n = detail::decode_unsigned(value, std::numeric_limits<T>::max(), detail::integer_name<T>());
      if (!n) return std::unexpected(std::move(n.error()));
      return static_cast<T>(*n);
    }
  }
};

template <>
struct Decode<bool> {
  static Result<bool> from(const Value& value);
};

template <>
struct Decode<double> {
  static Result<double> from(const Value& value);
};

template <>
struct Decode<std::string> {
  static Result<std::string> from(const Value& value);
};

template <>
struct Decode<Value> {
  static Result<Value> from(const Value& value) { return value; }
};

template <class T>
struct Decode<std::optional<T>> {
  static Result<std::optional<T>> from(const Value& value) {
    if (value.is_null()) return std::optional<T>{};
    auto v = decode<T>(value);
    if (!v) return std::unexpected(std::move(v.error()));
    return std::optional<T>{std::move(*v)};
  }
};

template <class T>
struct Decode<std::vector<T>> {
  static Result<std::vector<T>> from(const Value& value) {
    if (!value.is_array()) return std::unexpected(Error::invalid_type(value, "a sequence"));
    std::vector<T> out;
    out.reserve(value.size());
    for (std::size_t i = 0; i < value.size(); ++i) {
      auto item = decode<T>(value[i]);
      if (!item) return std::unexpected(std::move(item.error()).at(i));
      out.push_back(std::move(*item));
    }
    return out;
  }
};

}  // namespace platform::json
