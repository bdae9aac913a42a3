// Byte layouts of the control messages written to the scrcpy server's control connection.
// Every builder returns one complete message (two for a tap), big-endian, ready to write.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace ombrisk::core {

using ControlMessage = std::vector<std::uint8_t>;

// Message types (first byte of every message).
inline constexpr std::uint8_t CONTROL_KEY = 0;
inline constexpr std::uint8_t CONTROL_TEXT = 1;
inline constexpr std::uint8_t CONTROL_TOUCH = 2;
inline constexpr std::uint8_t CONTROL_SCROLL = 3;
inline constexpr std::uint8_t CONTROL_CLIPBOARD_PASTE = 9;
inline constexpr std::uint8_t CONTROL_ROTATE = 11;

inline constexpr std::size_t CONTROL_KEY_SIZE = 14;
inline constexpr std::size_t CONTROL_TOUCH_SIZE = 32;
inline constexpr std::size_t CONTROL_SCROLL_SIZE = 21;

// "up" -> 1, "move" -> 2, anything else (including "down", "UP", "") -> 0. Case-sensitive.
std::uint8_t parse_action(std::string_view action);

ControlMessage build_touch_message(std::string_view action, std::uint32_t x, std::uint32_t y,
                                   std::uint16_t width, std::uint16_t height);

ControlMessage build_key_message(std::string_view action, std::uint32_t keycode, std::uint32_t repeat,
                                 std::uint32_t meta_state);

// Plain ASCII without line breaks goes out as CONTROL_TEXT; anything else as CONTROL_CLIPBOARD_PASTE
// with CR LF and lone CR turned into LF.
ControlMessage build_text_message(std::string_view utf8_text);

ControlMessage build_scroll_message(std::uint32_t x, std::uint32_t y, std::uint16_t width,
                                    std::uint16_t height, std::int16_t horizontal, std::int16_t vertical);

// A "down" touch followed by an "up" touch at the same point: 64 bytes meant for one write.
ControlMessage build_tap_message(std::uint32_t x, std::uint32_t y, std::uint16_t width,
                                 std::uint16_t height);

ControlMessage build_rotate_message();

}  // namespace ombrisk::core
