// Macros: named lists of timed input events, and their one JSON form.
#pragma once
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/json/decode.hpp"
#include "platform/json/value.hpp"

namespace ombrisk::core {

// Positions are fractions of the displayed screen (0 = left/top, 1 = right/bottom), unchecked.
struct TouchEvent {
  std::string action;  // "down", "move", "up"; anything else is kept
  double x = 0, y = 0;
  bool operator==(const TouchEvent&) const = default;
};
struct TextEvent {
  std::string text;
  bool operator==(const TextEvent&) const = default;
};
struct KeyEvent {
  std::uint32_t keycode = 0;
  std::string action;  // "down" or "up"
  bool operator==(const KeyEvent&) const = default;
};
struct ScrollEvent {
  double x = 0, y = 0, dx = 0, dy = 0;  // dx, dy in wheel steps
  bool operator==(const ScrollEvent&) const = default;
};
struct ButtonEvent {
  std::string button;  // "home", "back", "power", "recents", "volume_up", "volume_down", or other
  bool operator==(const ButtonEvent&) const = default;
};
struct WaitEvent {
  std::uint64_t ms = 0;
  bool operator==(const WaitEvent&) const = default;
};

// The alternatives stand in the order of their type names in `macro_event_type_names`.
using MacroEvent = std::variant<TouchEvent, TextEvent, KeyEvent, ScrollEvent, ButtonEvent, WaitEvent>;

struct TimedEvent {
  std::uint64_t timestamp_ms = 0;  // from the start of the recording; not required to grow
  MacroEvent event;
  bool operator==(const TimedEvent&) const = default;
};

struct Macro {
  std::string name;  // any text, the empty one included
  std::vector<TimedEvent> events;
  bool operator==(const Macro&) const = default;
};

inline constexpr std::string_view macro_event_type_names[] = {"touch", "text",   "key",
                                                              "scroll", "button", "wait"};
std::string_view macro_event_type_name(const MacroEvent& event);

// The reader's message: names the offending field, the expected kind of value, or the type
// name that was not accepted.
struct MacroReadError {
  std::string message;
};

platform::json::Value to_json(const MacroEvent& event);
platform::json::Value to_json(const TimedEvent& event);
platform::json::Value to_json(const Macro& macro);

std::string macro_to_json(const Macro& macro);         // compact
std::string macro_to_pretty_json(const Macro& macro);  // macro files

// Text input refuses a key that appears twice in one object; a parsed value has one per key.
std::expected<Macro, MacroReadError> macro_from_json_text(std::string_view text);
std::expected<Macro, MacroReadError> macro_from_json(const platform::json::Value& value);
std::expected<std::vector<TimedEvent>, MacroReadError> timed_events_from_json(
    const platform::json::Value& value);

}  // namespace ombrisk::core

// Strict decoding of the three records, for command arguments decoded with platform::json::decode.
template <>
struct platform::json::Decode<ombrisk::core::MacroEvent> {
  static Result<ombrisk::core::MacroEvent> from(const Value& value);
};
template <>
struct platform::json::Decode<ombrisk::core::TimedEvent> {
  static Result<ombrisk::core::TimedEvent> from(const Value& value);
};
template <>
struct platform::json::Decode<ombrisk::core::Macro> {
  static Result<ombrisk::core::Macro> from(const Value& value);
};
