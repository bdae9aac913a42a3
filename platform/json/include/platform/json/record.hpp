// Records (structs of named fields) and tagged unions of records, decoded strictly from JSON.
//
//   struct StreamSettings { std::uint32_t max_size; ...; bool audio; };
//   static const auto schema = json::record("StreamSettings",
//       json::field("max_size", &StreamSettings::max_size), ..., json::field("audio", &StreamSettings::audio));
//   json::Result<StreamSettings> s = json::decode_record(value, schema, {.accept_array = true});
//
// Field presence follows from the declaration:
//   field(name, &R::m)            m is T:                required; absent -> missing_field; null -> T's fault
//   field(name, &R::m)            m is std::optional<T>: absent or null -> nullopt
//   field(name, &R::m, fallback)  absent -> fallback; null is refused like any other non-T value
//
// Decoding an object: members are visited in the chosen order (as given, or ascending byte order of the
// keys); keys that name no field are skipped whatever their value; the first member whose value does not
// decode ends the decoding (its field name goes on the error's path). Then the fields that did not occur
// are settled in declaration order, and the first required one is reported as missing_field.
// With accept_array, an array of exactly one value per field, in declaration order, is the same record.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/json/decode.hpp"
#include "platform/json/error.hpp"
#include "platform/json/value.hpp"

namespace platform::json {

template <class R, class T>
struct Field {
  std::string_view name;
  T R::*member;
  std::optional<T> fallback;  // set: a defaulted field
};

template <class R, class T>
Field<R, T> field(std::string_view name, T R::*member) {
  return {name, member, std::nullopt};
}

template <class R, class T, class D>
Field<R, T> field(std::string_view name, T R::*member, D&& fallback) {
  return {name, member, T(std::forward<D>(fallback))};
}

template <class R, class... T>
struct Record {
  std::string_view name;  // used in expected-type texts: "struct <name>"
  std::tuple<Field<R, T>...> fields;
};

template <class R, class... T>
Record<R, T...> record(std::string_view name, Field<R, T>... fields) {
  return {name, {std::move(fields)...}};
}

enum class MemberOrder {
  as_given,  // the object's own member order (text order for parsed values)
  by_key,    // ascending byte order of the keys
};

struct RecordOptions {
  bool accept_array = false;
  MemberOrder order = MemberOrder::as_given;
};

// One variant of a tagged union: the tag text and the record of its fields.
template <class A, class... T>
struct Alternative {
  std::string_view tag;
  Record<A, T...> record;
};

template <class A, class... T>
Alternative<A, T...> alternative(std::string_view tag, Record<A, T...> record) {
  return {tag, std::move(record)};
}

// A union V (e.g. std::variant<Touch, Text, ...>) whose object form carries the variant's tag in the
// member tag_key, at any position, next to that variant's fields. The array form starts with the tag,
// followed by the variant's fields in order. Errors: tag absent -> missing_field(tag_key); tag not a
// string -> invalid_type; tag unknown (compared exactly) -> unknown_variant listing the tags in order.
template <class V, class... Alts>
struct Tagged {
  std::string_view name;
  std::string_view tag_key;
  std::tuple<Alts...> alternatives;
};

template <class V, class... Alts>
Tagged<V, Alts...> tagged(std::string_view name, std::string_view tag_key, Alts... alternatives) {
  return {name, tag_key, {std::move(alternatives)...}};
}

// ---------------------------------------------------------------------------------------------------
namespace detail {

template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};

using Member = Value::object_t::value_type;
std::vector<const Member*> members_in_order(const Value& object, MemberOrder order);
std::span<const Value> elements(const Value& array);

// Calls fn(field, index) for each field until fn returns true; returns whether one did.
template <class Tuple, class Fn>
bool visit_until(const Tuple& tuple, Fn&& fn) {
  return std::apply(
      [&](const auto&... item) {
        std::size_t i = 0;
        return (fn(item, i++) || ...);
      },
      tuple);
}

template <class R, class T>
std::optional<Error> read_field(R& out, const Field<R, T>& f, const Value& value) {
  auto decoded = decode<T>(value);
  if (!decoded) return std::move(decoded.error()).at(f.name);
  out.*f.member = std::move(*decoded);
  return std::nullopt;
}

template <class R, class T>
std::optional<Error> settle_absent(R& out, const Field<R, T>& f) {
  if (f.fallback) {
    out.*f.member = *f.fallback;
    return std::nullopt;
  }
  if constexpr (is_optional<T>::value) {
    out.*f.member = std::nullopt;
    return std::nullopt;
  } else {
    return Error::missing_field(f.name);
  }
}

// skip_key: a member that belongs to the caller (a union's tag), not to the record.
template <class R, class... T>
Result<R> record_from_object(const Value& object, const Record<R, T...>& rec, MemberOrder order,
                             const std::string_view* skip_key) {
  R out{};
  std::array<bool, sizeof...(T)> seen{};
  std::optional<Error> fault;
  for (const Member* m : members_in_order(object, order)) {
    if (skip_key && m->first == *skip_key) continue;
    visit_until(rec.fields, [&](const auto& f, std::size_t i) {
      if (f.name != m->first) return false;
      seen[i] = true;
      fault = read_field(out, f, m->second);
      return true;
    });
    if (fault) return std::unexpected(std::move(*fault));
  }
  visit_until(rec.fields, [&](const auto& f, std::size_t i) {
    if (!seen[i]) fault = settle_absent(out, f);
    return fault.has_value();
  });
  if (fault) return std::unexpected(std::move(*fault));
  return out;
}

// Exactly one element per field, in declaration order; `expected` words the length fault.
template <class R, class... T>
Result<R> record_from_elements(std::span<const Value> items, const Record<R, T...>& rec,
                               std::size_t extra, const std::string& expected) {
  if (items.size() != sizeof...(T))
    return std::unexpected(Error::invalid_length(items.size() + extra, expected));
  R out{};
  std::optional<Error> fault;
  visit_until(rec.fields, [&](const auto& f, std::size_t i) {
    fault = read_field(out, f, items[i]);
    return fault.has_value();
  });
  if (fault) return std::unexpected(std::move(*fault));
  return out;
}

std::string struct_expected(std::string_view name);
std::string struct_elements_expected(std::string_view name, std::size_t count);
std::string union_expected(std::string_view name);
std::string variant_elements_expected(std::string_view tag, std::size_t count);

}  // namespace detail
// ---------------------------------------------------------------------------------------------------

template <class R, class... T>
Result<R> decode_record(const Value& value, const Record<R, T...>& rec, RecordOptions options = {}) {
  if (value.is_object()) return detail::record_from_object(value, rec, options.order, nullptr);
  if (options.accept_array && value.is_array())
    return detail::record_from_elements(detail::elements(value), rec, 0,
                                        detail::struct_elements_expected(rec.name, sizeof...(T)));
  return std::unexpected(Error::invalid_type(value, detail::struct_expected(rec.name)));
}

template <class V, class... Alts>
Result<V> decode_tagged(const Value& value, const Tagged<V, Alts...>& tagged_union,
                        RecordOptions options = {}) {
  const bool as_array = options.accept_array && value.is_array();
  if (!value.is_object() && !as_array)
    return std::unexpected(Error::invalid_type(value, detail::union_expected(tagged_union.name)));

  const Value* tag = nullptr;
  if (as_array) {
    if (value.empty())
      return std::unexpected(Error::invalid_length(0, detail::union_expected(tagged_union.name)));
    tag = &value[0];
  } else {
    auto it = value.find(tagged_union.tag_key);
    if (it == value.end()) return std::unexpected(Error::missing_field(tagged_union.tag_key));
    tag = &*it;
  }
  if (!tag->is_string())
    return std::unexpected(Error::invalid_type(*tag, "variant identifier").at(tagged_union.tag_key));
  const auto& name = tag->get_ref<const std::string&>();

  std::optional<Result<V>> out;
  detail::visit_until(tagged_union.alternatives, [&](const auto& alt, std::size_t) {
    if (alt.tag != name) return false;
    auto decoded = [&] {
      if (as_array) {
        auto rest = detail::elements(value).subspan(1);
        return detail::record_from_elements(
            rest, alt.record, 1,
            detail::variant_elements_expected(alt.tag, std::tuple_size_v<decltype(alt.record.fields)> + 1));
      }
      return detail::record_from_object(value, alt.record, options.order, &tagged_union.tag_key);
    }();
    if (decoded) out.emplace(V(std::move(*decoded)));
    else out.emplace(std::unexpected(std::move(decoded.error())));
    return true;
  });
  if (out) return std::move(*out);

  std::vector<std::string_view> tags;
  detail::visit_until(tagged_union.alternatives, [&](const auto& alt, std::size_t) {
    tags.push_back(alt.tag);
    return false;
  });
  return std::unexpected(Error::unknown_variant(name, tags).at(tagged_union.tag_key));
}

}  // namespace platform::json
