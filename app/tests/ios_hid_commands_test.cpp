// The bridge command lines that iPhone input becomes, and the text-method words.
#include "ios/hid_commands.hpp"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace morvantel::ios {
namespace {

using std::chrono::milliseconds;

// Both coordinates map onto 0..1920: the value is clamped to 0..1, a NaN counts as 0 and the
// product is truncated. So 0.5, 0.25 gives 960, 480, and 0.9999 gives 1919.808, written as 1919.
TEST(HidCommands, TouchLinesOnTheGrid) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* action;
    double x, y;
    const char* line;
  } cases[] = {
      {"down", 0.5, 0.25, "MDOWN 960,480"},
      {"move", 0, 1, "M 0,1920"},
      {"up", -0.2, 1.5, "MUP 0,1920"},
      {"down", 0.9999, 0.0001, "MDOWN 1919,0"},  // truncated toward zero
      {"move", nan, 0.5, "M 0,960"},
  };
  for (const auto& c : cases) EXPECT_EQ(hid_touch_command(c.action, c.x, c.y), c.line) << c.action;

  // Actions match exactly and in lower case, so "tap", "UP" and the empty action are each refused
  // with the action in the message.
  for (const char* action : {"tap", "UP", ""})
    EXPECT_EQ(hid_touch_command(action, 0.5, 0.5).error(), std::string("unknown touch action: ") + action);
}

// Each axis is clamped to -1..1, a NaN becomes 0, and the result is scaled by 500 and truncated.
// So 3 gives 500, -0.5 gives -250, and 0.0015 gives 0.75, written as 0.
TEST(HidCommands, ScrollAmountsAreLimitedAndScaled) {
  EXPECT_EQ(hid_scroll_command(0, 1), "SCROLL 0,500");
  EXPECT_EQ(hid_scroll_command(0, 3), "SCROLL 0,500");
  EXPECT_EQ(hid_scroll_command(-0.5, -7), "SCROLL -250,-500");
  EXPECT_EQ(hid_scroll_command(0.0015, -0.0015), "SCROLL 0,0");
  EXPECT_EQ(hid_scroll_command(std::nan(""), 0.25), "SCROLL 0,125");
}

TEST(HidCommands, KeyLines) {
  const std::pair<std::uint32_t, const char*> keys[] = {
      {66, "K ENTER"}, {67, "K BKSP"}, {112, "K DEL"}, {19, "K UP"},  {20, "K DOWN"},
      {21, "K LEFT"},  {22, "K RIGHT"}, {111, "K ESC"}, {61, "K TAB"},
  };
  for (const auto& [code, line] : keys) EXPECT_EQ(hid_key_command(code), line) << code;
  // An unmapped code is refused with its number, and the largest 32-bit value prints unsigned.
  EXPECT_EQ(hid_key_command(62).error(), "no HID key mapping for Android keycode 62");
  EXPECT_EQ(hid_key_command(4294967295u).error(), "no HID key mapping for Android keycode 4294967295");
}

// Names must match in lower case, and "recents" maps to the app-switch key.
TEST(HidCommands, ButtonLinesAreCaseSensitive) {
  const std::pair<const char*, const char*> buttons[] = {
      {"home", "KEY HOME"},          {"back", "KEY BACK"},        {"power", "KEY POWER"},
      {"recents", "KEY APP_SWITCH"}, {"volume_up", "KEY VOL+"},   {"volume_down", "KEY VOL-"},
  };
  for (const auto& [name, line] : buttons) EXPECT_EQ(hid_button_command(name), line) << name;
  EXPECT_EQ(hid_button_command("Home").error(), "unknown button: Home");
  EXPECT_EQ(hid_button_command("").error(), "unknown button: ");
}

// The swipe is a press, twelve evenly spaced moves rising 1115 from 1915, a held point and a
// release. Move i lands at 1915 - 1115*i/12 with integer division, so i = 6 gives 6690/12 = 557
// and y 1358, and i = 12 lands at 800.
TEST(HidCommands, AppSwitcherSwipe) {
  const auto steps = app_switcher_gesture();
  ASSERT_EQ(steps.size(), 15u);
  EXPECT_EQ(steps[0].line, "MDOWN 960,1915");
  EXPECT_EQ(steps[0].pause, milliseconds(80));
  EXPECT_EQ(steps[1].line, "M 960,1823");  // 1915 - 1115/12
  EXPECT_EQ(steps[6].line, "M 960,1358");  // 1915 - 6690/12 = 1915 - 557
  for (int i = 1; i <= 12; ++i) EXPECT_EQ(steps[i].pause, milliseconds(70)) << i;
  EXPECT_EQ(steps[12].line, "M 960,800");
  EXPECT_EQ(steps[13].line, "M 960,800");
  // The 900 ms hold at the top comes before the release, which has no pause after it.
  EXPECT_EQ(steps[13].pause, milliseconds(900));
  EXPECT_EQ(steps[14].line, "MUP 960,800");
  EXPECT_EQ(steps[14].pause, milliseconds(0));
}

// Words are trimmed of surrounding whitespace, including the escaped character in the last word,
// and ASCII case is folded. "paste" and "keyboard" are accepted as other words for the two
// methods.
TEST(TextInputMethodWords, TrimmedAndFolded) {
  const std::pair<const char*, TextInputMethod> words[] = {
      {"clipboard", TextInputMethod::clipboard}, {" CLIPBOARD", TextInputMethod::clipboard},
      {"Paste\t\n", TextInputMethod::clipboard}, {"kestrova", TextInputMethod::kestrova},
      {"\u3000KeyBoard ", TextInputMethod::kestrova},
  };
  for (const auto& [word, method] : words) EXPECT_EQ(parse_text_input_method(word), method) << word;
  EXPECT_EQ(text_input_method_name(TextInputMethod::clipboard), "clipboard");
  EXPECT_EQ(text_input_method_name(TextInputMethod::kestrova), "kestrova");
}

TEST(TextInputMethodWords, UnknownWordIsQuotedInTheError) {
  EXPECT_EQ(parse_text_input_method("  Voice ").error(),
            "unknown input method \"voice\" (expected \"clipboard\" or \"kestrova\")");
  EXPECT_EQ(parse_text_input_method("").error(), "unknown input method \"\" (expected \"clipboard\" or \"kestrova\")");
  EXPECT_EQ(parse_text_input_method("a\"b\\c\x01").error(),
            "unknown input method \"a\\\"b\\\\c\\u{1}\" (expected \"clipboard\" or \"kestrova\")");
  // Only ASCII letters are folded.
  EXPECT_EQ(parse_text_input_method("\xC3\x89T\xC3\x89").error(),
            "unknown input method \"\xC3\x89t\xC3\x89\" (expected \"clipboard\" or \"kestrova\")");
}

}  // namespace
}  // namespace morvantel::ios
