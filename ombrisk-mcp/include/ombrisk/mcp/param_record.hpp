// A tool's parameter record, declared once: the strict decoder of its arguments and the input
// schema that tools/list publishes both come from the same declaration, so they cannot drift.
//
//   param("serial", &ConnectParams::serial, "Device identifier ...")           required
//   param("platform", &ConnectParams::platform, "android", "Device ...")       decoder default, published
//   param("duration_ms", &LongTapParams::duration_ms, "...")                   optional (std::optional)
//   param_null_default("method", &UnicodeTextParams::method, "...")            optional, published "default": null
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>

#include "platform/json/decode.hpp"
#include "platform/json/error.hpp"
#include "platform/json/record.hpp"
#include "platform/json/value.hpp"

namespace ombrisk::mcp {

namespace json = platform::json;
using json::Value;

template <class R, class T>
struct Param {
  json::Field<R, T> field;
  std::string_view description;
  bool null_default = false;  // publish "default": null (an optional field declared with no value)
};

template <class R, class T>
Param<R, T> param(std::string_view name, T R::*member, std::string_view description) {
  return {json::field(name, member), description, false};
}

template <class R, class T, class D>
Param<R, T> param(std::string_view name, T R::*member, D&& fallback, std::string_view description) {
  return {json::field(name, member, std::forward<D>(fallback)), description, false};
}

template <class R, class T>
Param<R, std::optional<T>> param_null_default(std::string_view name, std::optional<T> R::*member,
                                              std::string_view description) {
  return {json::field(name, member), description, true};
}

template <class R, class... T>
struct ParamRecord {
  std::string_view name;
  std::tuple<Param<R, T>...> params;
  json::Record<R, T...> record;
};

template <class R, class... T>
ParamRecord<R, T...> params_record(std::string_view name, Param<R, T>... params) {
  return {name, {params...}, json::record(name, params.field...)};
}

// ---------------------------------------------------------------------------------------------------
// Schemas

// How a field's value type is published.
struct PropertyType {
  std::string_view json_type{};  // "string", "number", "boolean", "integer"
  bool nullable = false;        // published as [type, "null"]
  std::string_view format{};     // "double", "uint32", "uint64" or empty
  bool minimum_zero = false;
};

namespace detail {
template <class T>
struct Published;
template <>
struct Published<std::string> {
  static constexpr PropertyType type{.json_type = "string"};
};
template <>
struct Published<double> {
  static constexpr PropertyType type{.json_type = "number", .format = "double"};
};
template <>
struct Published<bool> {
  static constexpr PropertyType type{.json_type = "boolean"};
};
template <>
struct Published<std::uint32_t> {
  static constexpr PropertyType type{.json_type = "integer", .format = "uint32", .minimum_zero = true};
};
template <>
struct Published<std::uint64_t> {
  static constexpr PropertyType type{.json_type = "integer", .format = "uint64", .minimum_zero = true};
};
template <class T>
struct Published<std::optional<T>> {
  static constexpr PropertyType type = [] {
    PropertyType t = Published<T>::type;
    t.nullable = true;
    return t;
  }();
};
}  // namespace detail

struct PropertySpec {
  std::string_view name;
  PropertyType type;
  bool required = false;
  std::optional<Value> default_value;  // the published "default"
  std::string_view description;
};

// {"$schema", "properties", "required", "title", "type"} with every object's keys in byte order.
Value build_input_schema(std::string_view title, const std::vector<PropertySpec>& properties);

// {"properties": {}, "type": "object"}
Value empty_input_schema();

template <class R, class... T>
std::vector<PropertySpec> property_specs(const ParamRecord<R, T...>& rec) {
  std::vector<PropertySpec> out;
  std::apply(
      [&](const auto&... p) {
        (
            [&] {
              using F = std::remove_cvref_t<decltype(p.field.fallback)>;  // std::optional<field type>
              using FieldType = typename F::value_type;
              constexpr bool optional = json::detail::is_optional<FieldType>::value;
              PropertySpec property{.name = p.field.name,
                                .type = detail::Published<FieldType>::type,
                                .required = !optional && !p.field.fallback,
                                .default_value = std::nullopt,
                                .description = p.description};
              if constexpr (!optional) {
                if (p.field.fallback) property.default_value = Value(*p.field.fallback);
              }
              if (p.null_default) property.default_value = Value(nullptr);
              out.push_back(std::move(property));
            }(),
            ...);
      },
      rec.params);
  return out;
}

template <class R, class... T>
Value input_schema_of(const ParamRecord<R, T...>& rec) {
  return build_input_schema(rec.name, property_specs(rec));
}

// The record's schema, generated once and shared read-only by every catalogue.
template <class R>
std::shared_ptr<const Value> record_input_schema() {
  static const auto schema = std::make_shared<const Value>(input_schema_of(R::fields()));
  return schema;
}

// ---------------------------------------------------------------------------------------------------
// Decoding

// Members in byte order of their keys, unknown keys skipped, then absent fields in declaration
// order. Absent arguments decode as an empty object.
template <class R>
json::Result<R> decode_params(const Value& arguments) {
  static const Value empty = Value::object();
  const Value& object = arguments.is_null() ? empty : arguments;
  return json::decode_record(object, R::fields().record, {.order = json::MemberOrder::by_key});
}

// The invalid-params message of a decoding failure.
std::string params_error_message(const json::Error& error);

}  // namespace ombrisk::mcp
