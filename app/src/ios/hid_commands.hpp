// iPhone input as lines of the BLE-HID bridge's command language (the tunnel understands the same
// lines), and the user's choice of route for text that cannot be typed as keys.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace morvantel::ios {

// Positions on the bridge are on a square grid of this many steps per axis.
inline constexpr int HID_GRID = 1920;

enum class TextInputMethod : std::uint8_t { clipboard = 0, kestrova = 1 };

std::string_view text_input_method_name(TextInputMethod method);  // "clipboard", "kestrova"

// Trimmed and case-folded: "clipboard" or "paste", "kestrova" or "keyboard".
std::expected<TextInputMethod, std::string> parse_text_input_method(std::string_view text);

// "MDOWN x,y", "M x,y" or "MUP x,y" for "down", "move", "up"; fractions clamped to the grid.
std::expected<std::string, std::string> hid_touch_command(std::string_view action, double x, double y);
// "SCROLL dx,dy", each delta limited to -1..1 and scaled to 500.
std::string hid_scroll_command(double dx, double dy);
// "K <name>" for the Android key codes the bridge knows.
std::expected<std::string, std::string> hid_key_command(std::uint32_t keycode);
// "KEY <name>" for home, back, power, recents, volume_up, volume_down (exact names).
std::expected<std::string, std::string> hid_button_command(std::string_view button);

struct GestureStep {
  std::string line;
  std::chrono::milliseconds pause;  // to keep after the line
};

// The upward swipe from the bottom edge that opens the app switcher.
std::vector<GestureStep> app_switcher_gesture();

}  // namespace morvantel::ios
