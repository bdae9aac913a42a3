// Replaying a macro on an Android phone through the session's control connection, keeping the
// recorded gaps between events.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "ombrisk/core/control_writer.hpp"
#include "ombrisk/core/macro.hpp"

namespace ombrisk::core {

// The gaps of playback: an event waits for as long as its stamp lies after the previous event's;
// a stamp at or before it waits nothing. Each wait counts from the end of the previous action, so
// playback never catches up on the time the actions take.
class MacroPacer {
 public:
  std::chrono::milliseconds gap_before(std::uint64_t timestamp_ms);

 private:
  std::uint64_t last_ = 0;
};

// A millisecond count as a duration the timers can hold (longer ones are cut to about 146 years).
std::chrono::milliseconds wait_duration(std::uint64_t ms);

// The Android key code of a hardware button ("home", "back", "power", "recents", "volume_up",
// "volume_down", compared exactly); none for any other name.
std::optional<std::uint32_t> button_keycode(std::string_view name);

// A screen fraction as a pixel of a side `size` long, limited to 0..2^32-1, truncated.
std::uint32_t screen_pixel(double fraction, std::uint32_t size);
// Wheel steps as a scroll amount (120 a step), limited to the 16-bit range, truncated.
std::int16_t scroll_amount(double steps);

std::vector<TimedEvent> clone_timed_events(const std::vector<TimedEvent>& events);

// Plays the events in list order on a screen of `width` x `height` (taken once, at the start).
// Ends at the first writer error, which is returned unchanged; the events before it stay
// performed. A button outside the table is skipped.
boost::asio::awaitable<WriteResult> play_macro_events(std::vector<TimedEvent> events,
                                                      SharedControlSocket control, std::uint32_t width,
                                                      std::uint32_t height);

}  // namespace ombrisk::core
