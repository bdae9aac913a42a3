/*
 * Builds the JSON Schema objects that describe a tool's input, and the text of a
 * parameter-decoding error. build_input_schema gives each property its own schema through
 * property_schema, places the properties in name order and lists the required names in the
 * caller's order; empty_input_schema is the bare form for tools without parameters. Members are
 * inserted in key order so that the dumped text matches the published schemas.
 */
#include "ombrisk/mcp/param_record.hpp"

#include <algorithm>

namespace ombrisk::mcp {
namespace {
// Written as "$schema" so every full schema names the draft 2020-12 meta-schema.
constexpr std::string_view meta_schema = "https://json-schema.org/draft/2020-12/schema";

// Members in the order that the published schemas use: "default", "description", "format",
// "minimum", "type".
Value property_schema(const PropertySpec& p) {
  Value out = Value::object();
  if (p.default_value) out["default"] = *p.default_value;
  out["description"] = p.description;
  if (!p.type.format.empty()) out["format"] = p.type.format;
  // Set for unsigned fields, so a client learns that negative values are refused.
  if (p.type.minimum_zero) out["minimum"] = 0;
  // A nullable field lists both types, e.g. {"type":["string","null"]} for a json_type of
  // "string".
  if (p.type.nullable) {
    out["type"] = Value::array({p.type.json_type, "null"});
  } else {
    out["type"] = p.type.json_type;
  }
  return out;
}
}  // namespace

Value build_input_schema(std::string_view title, const std::vector<PropertySpec>& properties) {
  std::vector<const PropertySpec*> by_name;
  for (const auto& p : properties) by_name.push_back(&p);
  // Only pointers are sorted, so the specs keep the caller's order, which the required list below
  // uses.
  std::ranges::sort(by_name, {}, &PropertySpec::name);

  Value props = Value::object();
  for (const auto* p : by_name) props[std::string(p->name)] = property_schema(*p);
  Value required = Value::array();
  for (const auto& p : properties) {
    if (p.required) required.push_back(p.name);
  }

  Value schema = Value::object();
  schema["$schema"] = meta_schema;
  schema["properties"] = std::move(props);
  // With no required property the member is left out, not written as an empty array.
  if (!required.empty()) schema["required"] = std::move(required);
  schema["title"] = title;
  schema["type"] = "object";
  return schema;
}

// Has no "$schema" and no "title": the result is just {"properties":{},"type":"object"}.
Value empty_input_schema() {
  Value schema = Value::object();
  schema["properties"] = Value::object();
  schema["type"] = "object";
  return schema;
}

std::string params_error_message(const json::Error& error) {
  std::string out = "failed to deserialize parameters: " + error.message();
  // An empty path adds nothing: "missing field `x`" gives "failed to deserialize parameters:
  // missing field `x`", while a path of "platform" adds " (field `platform`)".
  if (!error.path.empty()) out += " (field `" + error.path + "`)";
  return out;
}

}  // namespace ombrisk::mcp
