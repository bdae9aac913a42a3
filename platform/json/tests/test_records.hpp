// Records shaped like the program's own (stream settings, macros), for exercising the decoders.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "platform/json/record.hpp"

namespace testrec {

// Every member has a decoder field, so each one is required unless a default is given there.
struct StreamSettings {
  std::uint32_t max_size = 0;
  std::uint32_t max_fps = 0;
  std::uint32_t video_bit_rate = 0;
  std::string video_codec;
  bool audio = false;
};

struct Touch {
  std::string action;
  double x = 0;
  double y = 0;
};
struct Text {
  std::string text;
};
struct Key {
  std::uint32_t keycode = 0;
  std::string action;
};
struct Scroll {
  double x = 0, y = 0, dx = 0, dy = 0;
};
struct Button {
  std::string button;
};
// Wait's ms is u64, so a float or negative value is rejected like duration_ms in the record tests.
struct Wait {
  std::uint64_t ms = 0;
};
using MacroEvent = std::variant<Touch, Text, Key, Scroll, Button, Wait>;

// The event member nests a tagged value, so decoding it goes through Decode<MacroEvent>, and its
// errors get "event" prefixed to their path.
struct TimedEvent {
  std::uint64_t timestamp_ms = 0;
  MacroEvent event;
};

// The record tests expect a bad value inside an element of events to report a path such as
// events[1].event.x.
struct Macro {
  std::string name;
  std::vector<TimedEvent> events;
};

}  // namespace testrec

namespace platform::json {

template <>
struct Decode<testrec::StreamSettings> {
  // The schema is a function-local static, built once on first call and reused; C++ guarantees
  // that initialization runs only once even across threads. accept_array also admits the members
  // as a positional array in declaration order.
  static Result<testrec::StreamSettings> from(const Value& v) {
    using S = testrec::StreamSettings;
    static const auto schema =
        record("StreamSettings", field("max_size", &S::max_size), field("max_fps", &S::max_fps),
               field("video_bit_rate", &S::video_bit_rate), field("video_codec", &S::video_codec),
               field("audio", &S::audio));
    return decode_record(v, schema, {.accept_array = true});
  }
};

template <>
struct Decode<testrec::MacroEvent> {
  static Result<testrec::MacroEvent> from(const Value& v) {
    using namespace testrec;
    // "type" is the tag key. Each alternative maps a tag to the record for one variant type, and
    // the order listed is the order reported in unknown_variant errors.
    static const auto schema = tagged<MacroEvent>(
        "MacroEvent", "type",
        alternative("touch", record("Touch", field("action", &Touch::action), field("x", &Touch::x),
                                    field("y", &Touch::y))),
        alternative("text", record("Text", field("text", &Text::text))),
        alternative("key", record("Key", field("keycode", &Key::keycode), field("action", &Key::action))),
        alternative("scroll", record("Scroll", field("x", &Scroll::x), field("y", &Scroll::y),
                                     field("dx", &Scroll::dx), field("dy", &Scroll::dy))),
        alternative("button", record("Button", field("button", &Button::button))),
        alternative("wait", record("Wait", field("ms", &Wait::ms))));
    // accept_array admits the form ["key", 66, "down"]: the tag first, then that alternative's
    // members in declaration order.
    return decode_tagged(v, schema, {.accept_array = true});
  }
};

template <>
struct Decode<testrec::TimedEvent> {
  static Result<testrec::TimedEvent> from(const Value& v) {
    using T = testrec::TimedEvent;
    static const auto schema =
        record("TimedEvent", field("timestamp_ms", &T::timestamp_ms), field("event", &T::event));
    // Decoding the event member delegates to Decode<MacroEvent>, so both forms are accepted there
    // too.
    return decode_record(v, schema, {.accept_array = true});
  }
};

template <>
struct Decode<testrec::Macro> {
  static Result<testrec::Macro> from(const Value& v) {
    using M = testrec::Macro;
    static const auto schema = record("Macro", field("name", &M::name), field("events", &M::events));
    // Each element of events is decoded as a TimedEvent, so element errors carry an index such as
    // events[1].
    return decode_record(v, schema, {.accept_array = true});
  }
};

}  // namespace platform::json
