/*
 * Checks that the control message builders produce exact byte layouts. Each built message is
 * rendered as space-separated upper-case hex and compared with an expected string. A parameterised
 * suite covers touch, key, scroll, text, paste and rotate messages, and each case is named so a
 * failure reports which one broke. Separate tests cover the action parser, a tap as down plus up,
 * and the length field of long or normalised text.
 */
#include "ombrisk/core/control.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>

namespace ombrisk::core {
namespace {

// Formats each byte as two upper-case hex digits joined by single spaces, so expected layouts can
// be written and compared as text. An empty message gives an empty string.
std::string hex(const ControlMessage& bytes) {
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    char b[4];
    std::snprintf(b, sizeof b, "%02X", bytes[i]);
    if (i) out += ' ';
    out += b;
  }
  return out;
}

struct Case {
  const char* name;
  ControlMessage message;
  const char* expected;
};

// Lets gtest print a failing case by its name instead of its raw bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class ControlBytes : public testing::TestWithParam<Case> {};

TEST_P(ControlBytes, MatchTheWireLayout) {
  EXPECT_EQ(hex(GetParam().message), GetParam().expected);
}

// Here x=100 and y=200 appear as 00 00 00 64 and 00 00 00 C8, and width 1080 and height 1920 as 04
// 38 and 07 80. The down and up messages differ only in the action byte and in the FF FF versus 00
// 00 field after the size.
constexpr const char* kTouchDown100x200 =
    "02 00 FF FF FF FF FF FF FF FF 00 00 00 64 00 00 00 C8 04 38 07 80 FF FF 00 00 00 01 00 00 00 01";
constexpr const char* kTouchUp100x200 =
    "02 01 FF FF FF FF FF FF FF FF 00 00 00 64 00 00 00 C8 04 38 07 80 00 00 00 00 00 01 00 00 00 01";

// "UP" and "press" build the same bytes as "down", matching parse_action. Text holding CR, LF or
// non-ASCII bytes switches to the 09 layout with line endings folded to LF, so "a\r\nb\rc" has
// length 5, while a tab keeps the plain 01 layout. The final lambda names each instance after
// Case::name.
INSTANTIATE_TEST_SUITE_P(
    EveryKind, ControlBytes,
    testing::Values(
        Case{"touch_down", build_touch_message("down", 100, 200, 1080, 1920), kTouchDown100x200},
        Case{"touch_up", build_touch_message("up", 100, 200, 1080, 1920), kTouchUp100x200},
        Case{"touch_move", build_touch_message("move", 1, 2, 3, 4),
             "02 02 FF FF FF FF FF FF FF FF 00 00 00 01 00 00 00 02 00 03 00 04 FF FF 00 00 00 01 00 00 00 01"},
        Case{"touch_upper_case_up_is_down", build_touch_message("UP", 100, 200, 1080, 1920), kTouchDown100x200},
        Case{"touch_press_is_down", build_touch_message("press", 100, 200, 1080, 1920), kTouchDown100x200},
        Case{"touch_full_range", build_touch_message("down", 0xFFFFFFFF, 0x01020304, 0xFFFF, 0),
             "02 00 FF FF FF FF FF FF FF FF FF FF FF FF 01 02 03 04 FF FF 00 00 FF FF 00 00 00 01 00 00 00 01"},
        Case{"key_down", build_key_message("down", 3, 0, 0), "00 00 00 00 00 03 00 00 00 00 00 00 00 00"},
        Case{"key_up", build_key_message("up", 3, 0, 0), "00 01 00 00 00 03 00 00 00 00 00 00 00 00"},
        Case{"key_repeat_meta", build_key_message("", 0x01020304, 5, 0x1000),
             "00 00 01 02 03 04 00 00 00 05 00 00 10 00"},
        Case{"scroll_down", build_scroll_message(540, 960, 1080, 1920, 0, 120),
             "03 00 00 02 1C 00 00 03 C0 04 38 07 80 00 00 00 78 00 00 00 00"},
        Case{"scroll_up", build_scroll_message(540, 960, 1080, 1920, 0, -120),
             "03 00 00 02 1C 00 00 03 C0 04 38 07 80 00 00 FF 88 00 00 00 00"},
        Case{"scroll_extremes", build_scroll_message(0, 0, 0, 0, -32768, 32767),
             "03 00 00 00 00 00 00 00 00 00 00 00 00 80 00 7F FF 00 00 00 00"},
        Case{"text_hi", build_text_message("hi"), "01 00 00 00 02 68 69"},
        Case{"text_empty", build_text_message(""), "01 00 00 00 00"},
        Case{"text_tab_stays_plain", build_text_message("a\tb"), "01 00 00 00 03 61 09 62"},
        Case{"paste_line_endings", build_text_message("a\r\nb\rc"),
             "09 00 00 00 00 00 00 00 00 01 00 00 00 05 61 0A 62 0A 63"},
        Case{"paste_e_acute", build_text_message("\xC3\xA9"), "09 00 00 00 00 00 00 00 00 01 00 00 00 02 C3 A9"},
        Case{"paste_lone_lf", build_text_message("a\nb"), "09 00 00 00 00 00 00 00 00 01 00 00 00 03 61 0A 62"},
        Case{"paste_cr_cr_lf", build_text_message("\r\r\n"), "09 00 00 00 00 00 00 00 00 01 00 00 00 02 0A 0A"},
        Case{"rotate", build_rotate_message(), "0B"}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// Only exact "up" and "move" map to 1 and 2. Everything else, including "down", upper case and a
// trailing space, falls back to 0.
TEST(ControlAction, ExactCaseSensitiveMapping) {
  EXPECT_EQ(parse_action("up"), 1);
  EXPECT_EQ(parse_action("move"), 2);
  for (const char* other : {"down", "press", "", "UP", "Move", "up "}) EXPECT_EQ(parse_action(other), 0) << other;
}

// A tap is the 32-byte down message followed by the 32-byte up message at the same point, in one
// 64-byte buffer.
TEST(ControlTap, DownThenUpInOneBuffer) {
  const ControlMessage tap = build_tap_message(100, 200, 1080, 1920);
  ASSERT_EQ(tap.size(), 64u);
  EXPECT_EQ(hex(ControlMessage(tap.begin(), tap.begin() + 32)), kTouchDown100x200);
  EXPECT_EQ(hex(ControlMessage(tap.begin() + 32, tap.end())), kTouchUp100x200);
}

// The length field counts bytes and is not limited to 16 bits: 70000 is 0x00011170, written
// big-endian as 00 01 11 70 after the 01 type byte. In the paste, the three-byte character plus CR
// LF folded to one LF gives length 4.
TEST(ControlText, LengthCountsBytesAfterNormalisation) {
  const std::string long_text(70000, 'x');
  const ControlMessage plain = build_text_message(long_text);
  ASSERT_EQ(plain.size(), 5u + 70000u);
  EXPECT_EQ(hex(ControlMessage(plain.begin(), plain.begin() + 5)), "01 00 01 11 70");

  const ControlMessage paste = build_text_message("\xE6\x97\xA5\r\n");  // U+65E5 then CR LF
  EXPECT_EQ(hex(paste), "09 00 00 00 00 00 00 00 00 01 00 00 00 04 E6 97 A5 0A");
}

}  // namespace
}  // namespace ombrisk::core
