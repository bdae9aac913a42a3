// Recording a macro as it happens: each event is stamped with its offset from the start.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "ombrisk/core/macro.hpp"

namespace ombrisk::core {

// No lock of its own: its owner serialises access.
struct MacroRecorder {
  std::string name;
  std::vector<TimedEvent> events;  // grows only at its end
  std::chrono::steady_clock::time_point started_at;
};

MacroRecorder new_macro_recorder(std::string name);

// Appends the event stamped with the time since the recording started.
void push_timed_event(MacroRecorder& recorder, MacroEvent event);

// The recorded macro: the recorder's name and its events in the order they were pushed.
Macro end_recording(MacroRecorder recorder);

// Whole milliseconds of `elapsed`; parts of a millisecond are dropped, never rounded up.
std::uint64_t timestamp_ms_of(std::chrono::nanoseconds elapsed);

}  // namespace ombrisk::core
