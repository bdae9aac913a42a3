/*
 * Converts macros between JSON and the Macro, TimedEvent and MacroEvent types. Decoding goes
 * through platform::json schemas: a MacroEvent is a tagged union chosen by its "type" field, and
 * each alternative is a record of named fields. Macro and TimedEvent are records whose members are
 * listed by member pointer. Encoding is written by hand in to_json, so its keys and type tags must
 * match the schemas for saved macros to load again. Parse and decode errors both become
 * MacroReadError text, with the failing path appended.
 */
#include "ombrisk/core/macro.hpp"

#include "platform/json/decode.hpp"
#include "platform/json/parse.hpp"
#include "platform/json/record.hpp"

namespace json = platform::json;
using ombrisk::core::ButtonEvent;
using ombrisk::core::KeyEvent;
using ombrisk::core::Macro;
using ombrisk::core::MacroEvent;
using ombrisk::core::ScrollEvent;
using ombrisk::core::TextEvent;
using ombrisk::core::TimedEvent;
using ombrisk::core::TouchEvent;
using ombrisk::core::WaitEvent;

namespace {

// The same options are used for every record decoded in this file.
constexpr json::RecordOptions record_options{.accept_array = true};

const auto& event_schema() {
  // The schema is built once, on first use, as a function-local static. For example,
  // {"type":"wait","ms":500} decodes to a WaitEvent with ms 500.
  static const auto schema = json::tagged<MacroEvent>(
      "MacroEvent", "type",
      json::alternative("touch", json::record("Touch", json::field("action", &TouchEvent::action),
                                              json::field("x", &TouchEvent::x),
                                              json::field("y", &TouchEvent::y))),
      json::alternative("text", json::record("Text", json::field("text", &TextEvent::text))),
      json::alternative("key", json::record("Key", json::field("keycode", &KeyEvent::keycode),
                                            json::field("action", &KeyEvent::action))),
      json::alternative("scroll", json::record("Scroll", json::field("x", &ScrollEvent::x),
                                               json::field("y", &ScrollEvent::y),
                                               json::field("dx", &ScrollEvent::dx),
                                               json::field("dy", &ScrollEvent::dy))),
      json::alternative("button", json::record("Button", json::field("button", &ButtonEvent::button))),
      json::alternative("wait", json::record("Wait", json::field("ms", &WaitEvent::ms))));
  return schema;
}

}  // namespace

json::Result<MacroEvent> json::Decode<MacroEvent>::from(const json::Value& value) {
  // This specialisation is what json::decode<MacroEvent> resolves to.
  return json::decode_tagged(value, event_schema(), record_options);
}

json::Result<TimedEvent> json::Decode<TimedEvent>::from(const json::Value& value) {
  static const auto schema = json::record("TimedEvent", json::field("timestamp_ms", &TimedEvent::timestamp_ms),
                                          json::field("event", &TimedEvent::event));
  return json::decode_record(value, schema, record_options);
}

json::Result<Macro> json::Decode<Macro>::from(const json::Value& value) {
  static const auto schema =
      json::record("Macro", json::field("name", &Macro::name), json::field("events", &Macro::events));
  return json::decode_record(value, schema, record_options);
}

namespace ombrisk::core {

namespace {

MacroReadError read_error(const json::Error& error) {
  std::string message = error.message();
  // A non-empty path is appended in parentheses after the message, as " (at path)".
  if (!error.path.empty()) message += " (at " + error.path + ")";
  return {std::move(message)};
}

json::Value fields(std::string_view type) {
  json::Value out = json::Value::object();
  // Every event object starts with its "type" tag.
  out["type"] = type;
  return out;
}

}  // namespace

std::string_view macro_event_type_name(const MacroEvent& event) {
  // Indexes by variant position, so macro_event_type_names must list its names in the variant's
  // alternative order.
  return macro_event_type_names[event.index()];
}

json::Value to_json(const MacroEvent& event) {
  json::Value out = fields(macro_event_type_name(event));
  // Each branch writes exactly the keys its schema alternative reads back.
  std::visit(
      [&](const auto& e) {
        using E = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<E, TouchEvent>) {
          out["action"] = e.action, out["x"] = e.x, out["y"] = e.y;
        } else if constexpr (std::is_same_v<E, TextEvent>) {
          out["text"] = e.text;
        } else if constexpr (std::is_same_v<E, KeyEvent>) {
          out["keycode"] = e.keycode, out["action"] = e.action;
        } else if constexpr (std::is_same_v<E, ScrollEvent>) {
          out["x"] = e.x, out["y"] = e.y, out["dx"] = e.dx, out["dy"] = e.dy;
        } else if constexpr (std::is_same_v<E, ButtonEvent>) {
          out["button"] = e.button;
        } else {
          // The final branch asserts WaitEvent, so adding a new alternative to the variant fails
          // to compile until it gets its own branch here.
          static_assert(std::is_same_v<E, WaitEvent>);
          out["ms"] = e.ms;
        }
      },
      event);
  return out;
}

json::Value to_json(const TimedEvent& event) {
  json::Value out = json::Value::object();
  out["timestamp_ms"] = event.timestamp_ms;
  out["event"] = to_json(event.event);
  return out;
}

json::Value to_json(const Macro& macro) {
  json::Value events = json::Value::array();
  // Events keep their order in the array.
  for (const auto& e : macro.events) events.push_back(to_json(e));
  json::Value out = json::Value::object();
  out["name"] = macro.name;
  out["events"] = std::move(events);
  return out;
}

std::string macro_to_json(const Macro& macro) { return json::dump(to_json(macro)); }
std::string macro_to_pretty_json(const Macro& macro) { return json::dump_pretty(to_json(macro)); }

std::expected<Macro, MacroReadError> macro_from_json_text(std::string_view text) {
  // Parsing and decoding are separate steps, and errors from either become a MacroReadError.
  auto value = json::parse(text);
  if (!value) return std::unexpected(read_error(value.error()));
  return macro_from_json(*value);
}

std::expected<Macro, MacroReadError> macro_from_json(const json::Value& value) {
  auto macro = json::decode<Macro>(value);
  if (!macro) return std::unexpected(read_error(macro.error()));
  return std::move(*macro);
}

std::expected<std::vector<TimedEvent>, MacroReadError> timed_events_from_json(const json::Value& value) {
  // Expects a JSON array; each element is decoded by the TimedEvent record schema.
  auto events = json::decode<std::vector<TimedEvent>>(value);
  if (!events) return std::unexpected(read_error(events.error()));
  return std::move(*events);
}

}  // namespace ombrisk::core
