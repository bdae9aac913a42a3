/*
 * Checks the macro recorder: timestamp_ms_of cuts a duration down to whole milliseconds, and a
 * recorder from new_macro_recorder collects the events given to push_timed_event, in push order,
 * until end_recording turns it into a named Macro.
 */
#include "ombrisk/core/macro_recorder.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace ombrisk::core {
namespace {

using namespace std::chrono_literals;

TEST(MacroRecorder, StampsDropPartsOfAMillisecond) {
  EXPECT_EQ(timestamp_ms_of(0ns), 0u);
  // 1,999,900 ns is 1.9999 ms and gives 1, so the conversion truncates and does not round.
  EXPECT_EQ(timestamp_ms_of(1'999'900ns), 1u);
  EXPECT_EQ(timestamp_ms_of(2ms), 2u);
  EXPECT_EQ(timestamp_ms_of(3s + 999'999ns), 3000u);
  // 24 * 365 hours is 31,536,000,000 ms, which is above the 32-bit range, so the result must not
  // be narrowed.
  EXPECT_EQ(timestamp_ms_of(std::chrono::hours(24 * 365)), 31'536'000'000u);
}

TEST(MacroRecorder, EndingKeepsNameAndPushOrder) {
  auto recorder = new_macro_recorder("login");
  push_timed_event(recorder, TouchEvent{"down", 0.5, 0.25});
  std::this_thread::sleep_for(5ms);
  push_timed_event(recorder, WaitEvent{300});
  push_timed_event(recorder, ButtonEvent{"home"});

  const auto macro = end_recording(std::move(recorder));
  EXPECT_EQ(macro.name, "login");
  ASSERT_EQ(macro.events.size(), 3u);
  EXPECT_EQ(macro.events[0].event, MacroEvent(TouchEvent{"down", 0.5, 0.25}));
  EXPECT_EQ(macro.events[1].event, MacroEvent(WaitEvent{300}));
  EXPECT_EQ(macro.events[2].event, MacroEvent(ButtonEvent{"home"}));
  // The 5 ms sleep between the first two pushes must show up as a gap of at least 5 in their
  // stamps.
  EXPECT_GE(macro.events[1].timestamp_ms, macro.events[0].timestamp_ms + 5);
  EXPECT_LE(macro.events[1].timestamp_ms, macro.events[2].timestamp_ms);
}

TEST(MacroRecorder, NothingPushedGivesAnEmptyMacro) {
  EXPECT_EQ(end_recording(new_macro_recorder("")), (Macro{"", {}}));
}

}  // namespace
}  // namespace ombrisk::core
