/*
 * Decodes JSON scalars without coercion. Each decoder checks the value's stored kind first and
 * reports invalid_type. The integer decoders then check the range and report invalid_value, with
 * name as the expected text.
 */
#include "platform/json/decode.hpp"

namespace platform::json {
namespace detail {

Result<std::uint64_t> decode_unsigned(const Value& value, std::uint64_t max, std::string_view name) {
  // Parsed non-negative integers are stored as unsigned and negative ones as signed, so both
  // branches are needed. Integral floats such as 66.0 reach neither branch and get invalid_type.
  if (value.is_number_unsigned()) {
    auto n = value.get<std::uint64_t>();
    if (n > max) return std::unexpected(Error::invalid_value(value, std::string(name)));
    return n;
  }
  if (value.is_number_integer()) {
    auto n = value.get<std::int64_t>();
    // The sign test runs before the cast, so -1 is refused rather than read as a huge unsigned
    // number.
    if (n < 0 || static_cast<std::uint64_t>(n) > max)
      return std::unexpected(Error::invalid_value(value, std::string(name)));
    return static_cast<std::uint64_t>(n);
  }
  return std::unexpected(Error::invalid_type(value, std::string(name)));
}

Result<std::int64_t> decode_signed(const Value& value, std::int64_t min, std::int64_t max,
                                   std::string_view name) {
  if (value.is_number_unsigned()) {
    auto n = value.get<std::uint64_t>();
    if (n > static_cast<std::uint64_t>(max)) return std::unexpected(Error::invalid_value(value, std::string(name)));
    return static_cast<std::int64_t>(n);
  }
  if (value.is_number_integer()) {
    auto n = value.get<std::int64_t>();
    if (n < min || n > max) return std::unexpected(Error::invalid_value(value, std::string(name)));
    return n;
  }
  return std::unexpected(Error::invalid_type(value, std::string(name)));
}

}  // namespace detail

Result<bool> Decode<bool>::from(const Value& value) {
  if (!value.is_boolean()) return std::unexpected(Error::invalid_type(value, "a boolean"));
  return value.get<bool>();
}

Result<double> Decode<double>::from(const Value& value) {
  // Any number kind passes, so the unsigned 18446744073709551615 becomes a double, rounded to the
  // nearest value a double can hold.
  if (!value.is_number()) return std::unexpected(Error::invalid_type(value, "f64"));
  return value.get<double>();
}

Result<std::string> Decode<std::string>::from(const Value& value) {
  if (!value.is_string()) return std::unexpected(Error::invalid_type(value, "a string"));
  return value.get_ref<const std::string&>();
}

}  // namespace platform::json
