/*
 * Turns touch, scroll, key and button requests into single text lines of the bridge's command
 * language, and builds the timed step list of the app-switcher swipe. Screen fractions become grid
 * positions through grid_position, and scroll deltas become bounded amounts through scroll_amount.
 * Keys and buttons are looked up in small fixed tables, and a miss comes back as an error string
 * instead of a line. Text input method names are parsed here too, and the error for an unknown
 * name quotes the input escaped.
 */
#include "ios/hid_commands.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include <fmt/format.h>

#include "ombrisk/core/utf8.hpp"

namespace morvantel::ios {

namespace {

// NaN and negatives give 0, anything above 1 gives HID_GRID, and the rest is truncated: 0.5 gives
// 960, 0.9999 gives 1919, and exactly 1 also gives 1920.
int grid_position(double fraction) {
  if (std::isnan(fraction) || fraction < 0) return 0;
  if (fraction > 1) return HID_GRID;
  return static_cast<int>(fraction * HID_GRID);
}

// NaN gives 0. Otherwise the delta is clamped to -1..1, scaled by 500 and truncated toward zero:
// 0.25 gives 125, -3 gives -500, and 0.0019 gives 0.
int scroll_amount(double delta) {
  if (std::isnan(delta)) return 0;
  return static_cast<int>(std::clamp(delta, -1.0, 1.0) * 500);
}

std::string touch_line(std::string_view verb, int x, int y) { return fmt::format("{} {},{}", verb, x, y); }

// The word in double quotes, with quotes, backslashes and control characters escaped.
std::string escaped_in_quotes(std::string_view word) {
  std::string out = "\"";
  for (const char c : word) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
          out += fmt::format("\\u{{{:x}}}", static_cast<unsigned char>(c));
        else
          out += c;
    }
  }
  return out + "\"";
}

}  // namespace

std::string_view text_input_method_name(TextInputMethod method) {
  return method == TextInputMethod::kestrova ? "kestrova" : "clipboard";
}

std::expected<TextInputMethod, std::string> parse_text_input_method(std::string_view text) {
  // Only ASCII letters are folded, so " KESTROVA " matches but a name with non-ASCII letters keeps
  // its case.
  std::string folded(ombrisk::core::trim_unicode_space(text));
  for (char& c : folded)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (folded == "clipboard" || folded == "paste") return TextInputMethod::clipboard;
  if (folded == "kestrova" || folded == "keyboard") return TextInputMethod::kestrova;
  // The message quotes the trimmed, folded text rather than the caller's original spelling.
  return std::unexpected("unknown input method " + escaped_in_quotes(folded) + " (expected \"clipboard\" or \"kestrova\")");
}

std::expected<std::string, std::string> hid_touch_command(std::string_view action, double x, double y) {
  std::string_view verb;
  if (action == "down") verb = "MDOWN";
  else if (action == "move") verb = "M";
  else if (action == "up") verb = "MUP";
  else return std::unexpected("unknown touch action: " + std::string(action));
  return touch_line(verb, grid_position(x), grid_position(y));
}

std::string hid_scroll_command(double dx, double dy) {
  return fmt::format("SCROLL {},{}", scroll_amount(dx), scroll_amount(dy));
}

std::expected<std::string, std::string> hid_key_command(std::uint32_t keycode) {
  // The table is keyed by Android key codes and searched linearly, so 66 gives "K ENTER" and any
  // code not listed is an error.
  static constexpr std::pair<std::uint32_t, std::string_view> keys[] = {
      {66, "ENTER"}, {67, "BKSP"},  {112, "DEL"}, {19, "UP"}, {20, "DOWN"},
      {21, "LEFT"},  {22, "RIGHT"}, {111, "ESC"}, {61, "TAB"},
  };
  for (const auto& [code, name] : keys)
    if (code == keycode) return "K " + std::string(name);
  return std::unexpected("no HID key mapping for Android keycode " + std::to_string(keycode));
}

std::expected<std::string, std::string> hid_button_command(std::string_view button) {
  static constexpr std::pair<std::string_view, std::string_view> buttons[] = {
      {"home", "HOME"},          {"back", "BACK"},        {"power", "POWER"},
      {"recents", "APP_SWITCH"}, {"volume_up", "VOL+"},   {"volume_down", "VOL-"},
  };
  for (const auto& [name, key] : buttons)
    if (name == button) return "KEY " + std::string(key);
  return std::unexpected("unknown button: " + std::string(button));
}

std::vector<GestureStep> app_switcher_gesture() {
  using std::chrono::milliseconds;
  // Each move lands at bottom - (1115 * i) / 12 with integer division. For i = 1 that is 1915 - 92
  // = 1823, and for i = 12 it is exactly 800. The gesture has 15 steps in all.
  constexpr int x = 960, bottom = 1915, top = 800, moves = 12;
  std::vector<GestureStep> steps;
  steps.push_back({touch_line("MDOWN", x, bottom), milliseconds(80)});
  for (int i = 1; i <= moves; ++i)
    steps.push_back({touch_line("M", x, bottom - ((bottom - top) * i) / moves), milliseconds(70)});
  steps.push_back({touch_line("M", x, top), milliseconds(900)});  // hold so the switcher opens
  // The release has no pause, so the gesture ends as soon as this line is sent.
  steps.push_back({touch_line("MUP", x, top), milliseconds(0)});
  return steps;
}

}  // namespace morvantel::ios
