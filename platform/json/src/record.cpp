/*
 * Backs the record templates with their non-template helpers: listing an object's members in the
 * requested order, and building the expected-type texts carried by length and type faults.
 */
#include "platform/json/record.hpp"

#include <algorithm>

namespace platform::json::detail {

std::vector<const Member*> members_in_order(const Value& object, MemberOrder order) {
  const auto& members = object.get_ref<const Value::object_t&>();
  std::vector<const Member*> out;
  out.reserve(members.size());
  for (const auto& m : members) out.push_back(&m);
  // std::string's < compares bytes as unsigned char, so "B" sorts before "a" and a non-ASCII lead
  // byte sorts after all ASCII.
  if (order == MemberOrder::by_key)  // keys of one object are unique
    std::sort(out.begin(), out.end(), [](const Member* a, const Member* b) { return a->first < b->first; });
  return out;
}

std::span<const Value> elements(const Value& array) {
  return array.get_ref<const Value::array_t&>();
}

std::string struct_expected(std::string_view name) {
  return "struct " + std::string(name);
}

std::string struct_elements_expected(std::string_view name, std::size_t count) {
  // For StreamSettings with 5 fields this yields "struct StreamSettings with 5 elements".
  return "struct " + std::string(name) + " with " + std::to_string(count) + (count == 1 ? " element" : " elements");
}

std::string union_expected(std::string_view name) {
  return "internally tagged enum " + std::string(name);
}

std::string variant_elements_expected(std::string_view tag, std::size_t count) {
  return "variant `" + std::string(tag) + "` with " + std::to_string(count) + " elements";
}

}  // namespace platform::json::detail
