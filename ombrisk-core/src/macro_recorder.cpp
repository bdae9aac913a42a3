/*
 * Records a macro: new_macro_recorder notes a start time, push_timed_event stamps each event with
 * the milliseconds since then, and end_recording moves the name and events into a Macro.
 */
#include "ombrisk/core/macro_recorder.hpp"

#include <utility>

namespace ombrisk::core {

MacroRecorder new_macro_recorder(std::string name) {
  return {.name = std::move(name), .events = {}, .started_at = std::chrono::steady_clock::now()};
}

void push_timed_event(MacroRecorder& recorder, MacroEvent event) {
  const auto elapsed = std::chrono::steady_clock::now() - recorder.started_at;
  recorder.events.push_back({timestamp_ms_of(elapsed), std::move(event)});
}

Macro end_recording(MacroRecorder recorder) {
  return {.name = std::move(recorder.name), .events = std::move(recorder.events)};
}

std::uint64_t timestamp_ms_of(std::chrono::nanoseconds elapsed) {
  // A clock reading before the start counts as 0. Otherwise whole seconds and the remainder are
  // converted separately, so 2'345'678'901 ns gives 2000 + 345 = 2345 ms and the partial
  // millisecond is dropped.
  if (elapsed.count() < 0) return 0;
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(elapsed);
  const auto rest = elapsed - seconds;
  return static_cast<std::uint64_t>(seconds.count()) * 1000 + static_cast<std::uint64_t>(rest.count()) / 1'000'000;
}

}  // namespace ombrisk::core
