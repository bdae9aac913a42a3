/*
 * Builds Error values and renders them as one-line messages. The factories record the kind, what
 * was found and what was expected, and message() words each kind and appends a position when one
 * is set. at() prefixes a field or index to the path as a failure travels outward through nested
 * decoders.
 */
#include "platform/json/error.hpp"


namespace platform::json {
namespace {

// Binary counts as a sequence, and the default branch, objects included, reports as a map.
Found kind_of(const Value& v) {
  switch (v.type()) {
    case Value::value_t::null: return Found::null;
    case Value::value_t::boolean: return Found::boolean;
    case Value::value_t::number_integer:
    case Value::value_t::number_unsigned: return Found::integer;
    case Value::value_t::number_float: return Found::floating;
    case Value::value_t::string: return Found::string;
    case Value::value_t::array:
    case Value::value_t::binary: return Found::array;
    default: return Found::object;
  }
}

Error fault_about(ErrorKind kind, const Value& got, std::string expected) {
  Error e;
  e.kind = kind;
  e.found = kind_of(got);
  // Only scalars keep their text, and dump gives strings their quotes. That is why
  // found_description puts no backticks around strings: the string 66 shows as "66", and the
  // integer 66 shows as `66`.
  if (got.is_primitive() && !got.is_null()) e.found_text = dump(got);
  e.expected = std::move(expected);
  return e;
}

std::string backticked(std::string_view s) {
  std::string out = "`";
  out += s;
  out += '`';
  return out;
}

// Words the accepted tags: none, one, two joined by "or", or a comma list such as "expected one of
// `touch`, `text`, `key`".
std::string one_of(const std::vector<std::string>& names) {
  if (names.empty()) return "there are no variants";
  if (names.size() == 1) return "expected " + backticked(names[0]);
  if (names.size() == 2) return "expected " + backticked(names[0]) + " or " + backticked(names[1]);
  std::string out = "expected one of ";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i) out += ", ";
    out += backticked(names[i]);
  }
  return out;
}

}  // namespace

std::string Error::found_description() const {
  switch (found) {
    case Found::null: return "null";
    case Found::boolean: return "boolean " + backticked(found_text);
    case Found::integer: return "integer " + backticked(found_text);
    case Found::floating: return "floating point " + backticked(found_text);
    case Found::string: return "string " + found_text;
    case Found::array: return "sequence";
    case Found::object: return "map";
  }
  // Reached only if found holds a value outside the listed enumerators.
  return "value";
}

std::string Error::message() const {
  std::string text;
  switch (kind) {
    case ErrorKind::syntax: text = detail; break;
    case ErrorKind::duplicate_field: text = "duplicate field " + backticked(subject); break;
    case ErrorKind::too_deep: text = "recursion limit exceeded"; break;
    case ErrorKind::invalid_type: text = "invalid type: " + found_description() + ", expected " + expected; break;
    case ErrorKind::invalid_value: text = "invalid value: " + found_description() + ", expected " + expected; break;
    case ErrorKind::invalid_length: text = "invalid length " + std::to_string(length) + ", expected " + expected; break;
    case ErrorKind::missing_field: text = "missing field " + backticked(subject); break;
    case ErrorKind::unknown_variant: text = "unknown variant " + backticked(subject) + ", " + one_of(variants); break;
    case ErrorKind::custom: text = detail; break;
  }
  // The factories below leave position unset, so their messages end with the kind's own words and
  // no location.
  if (position) text += " at line " + std::to_string(position->line) + " column " + std::to_string(position->column);
  return text;
}

Error Error::invalid_type(const Value& got, std::string expected) {
  return fault_about(ErrorKind::invalid_type, got, std::move(expected));
}

Error Error::invalid_value(const Value& got, std::string expected) {
  return fault_about(ErrorKind::invalid_value, got, std::move(expected));
}

Error Error::invalid_length(std::size_t length, std::string expected) {
  Error e;
  e.kind = ErrorKind::invalid_length;
  e.length = length;
  e.expected = std::move(expected);
  return e;
}

Error Error::missing_field(std::string_view name) {
  Error e;
  e.kind = ErrorKind::missing_field;
  e.subject = name;
  return e;
}

Error Error::unknown_variant(std::string_view name, std::span<const std::string_view> accepted) {
  Error e;
  e.kind = ErrorKind::unknown_variant;
  e.subject = name;
  e.variants.assign(accepted.begin(), accepted.end());
  return e;
}

Error Error::custom(std::string text) {
  Error e;
  e.kind = ErrorKind::custom;
  e.detail = std::move(text);
  return e;
}

// Prefixes the field name and joins it with a dot unless the inner path starts with an index:
// at("event") on "[2]" gives "event[2]", and on "y" it gives "event.y". It works on rvalues, so a
// result can be chained straight into std::unexpected.
Error&& Error::at(std::string_view field) && {
  std::string outer(field);
  if (!path.empty() && path.front() != '[') outer += '.';
  path = outer + path;
  return std::move(*this);
}

// Index segments start with '[', so at(1) on "y" gives "[1].y" and on "[0]" gives "[1][0]".
Error&& Error::at(std::size_t index) && {
  std::string outer = "[" + std::to_string(index) + "]";
  if (!path.empty() && path.front() != '[') outer += '.';
  path = outer + path;
  return std::move(*this);
}

}  // namespace platform::json
