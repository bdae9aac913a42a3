/*
 * Encodes input events as binary control messages: a one-byte type followed by fixed big-endian
 * fields, built with MessageWriter's chained appends. Plain single-line ASCII text is sent as a
 * text message. Any other text becomes a set-clipboard-and-paste message with normalised line
 * endings. The builders only produce bytes; sending them is left to the caller.
 */
#include "ombrisk/core/control.hpp"

#include <algorithm>
#include <string>

namespace ombrisk::core {
namespace {

// Action codes; parse_action maps any string other than "up" or "move" to ACTION_DOWN.
constexpr std::uint8_t ACTION_DOWN = 0;
constexpr std::uint8_t ACTION_UP = 1;
constexpr std::uint8_t ACTION_MOVE = 2;

class MessageWriter {
 public:
  // The size is only a reservation hint; the buffer still grows if more bytes are appended.
  explicit MessageWriter(std::size_t size) { bytes_.reserve(size); }

  MessageWriter& u8(std::uint8_t v) {
    bytes_.push_back(v);
    return *this;
  }
  MessageWriter& u16(std::uint16_t v) { return big_endian(v, 2); }
  MessageWriter& u32(std::uint32_t v) { return big_endian(v, 4); }
  MessageWriter& u64(std::uint64_t v) { return big_endian(v, 8); }
  MessageWriter& bytes(std::string_view s) {
    bytes_.insert(bytes_.end(), s.begin(), s.end());
    return *this;
  }
  // Moves the buffer out, so this is the last call in each chain.
  ControlMessage take() { return std::move(bytes_); }

 private:
  // Emits the most significant byte first: u16(0x1234) gives 12 34, and u32(1) gives 00 00 00 01.
  MessageWriter& big_endian(std::uint64_t v, int width) {
    for (int shift = (width - 1) * 8; shift >= 0; shift -= 8) bytes_.push_back(static_cast<std::uint8_t>(v >> shift));
    return *this;
  }
  ControlMessage bytes_;
};

// Returns true for empty text. Any byte of 0x80 or above, or any CR or LF, sends the text down the
// clipboard path.
bool is_plain_ascii_line(std::string_view text) {
  return std::ranges::all_of(text, [](char c) {
    auto b = static_cast<unsigned char>(c);
    return b < 0x80 && b != '\n' && b != '\r';
  });
}

// CRLF and a lone CR both become LF: "a\r\nb\rc" becomes "a\nb\nc".
std::string normalise_line_endings(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r') {
      out.push_back(text[i]);
      continue;
    }
    out.push_back('\n');
    if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
  }
  return out;
}

}  // namespace

std::uint8_t parse_action(std::string_view action) {
  if (action == "up") return ACTION_UP;
  if (action == "move") return ACTION_MOVE;
  return ACTION_DOWN;
}

ControlMessage build_touch_message(std::string_view action, std::uint32_t x, std::uint32_t y,
                                   std::uint16_t width, std::uint16_t height) {
  // All 64 bits are set.
  constexpr std::uint64_t every_pointer = ~std::uint64_t{0};
  // Full pressure is used for down and move, and zero for up.
  const std::uint16_t pressure = action == "up" ? 0x0000 : 0xFFFF;
  // Field sizes add up to 1+1+8+4+4+2+2+2+4+4 = 32 bytes.
  return MessageWriter(CONTROL_TOUCH_SIZE)
      .u8(CONTROL_TOUCH)
      .u8(parse_action(action))
      .u64(every_pointer)
      .u32(x)
      .u32(y)
      .u16(width)
      .u16(height)
      .u16(pressure)
      .u32(1)  // action button: primary
      .u32(1)  // buttons: primary, kept on "up" as the server expects
      .take();
}

ControlMessage build_key_message(std::string_view action, std::uint32_t keycode, std::uint32_t repeat,
                                 std::uint32_t meta_state) {
  // Field sizes add up to 1+1+4+4+4 = 14 bytes.
  return MessageWriter(CONTROL_KEY_SIZE)
      .u8(CONTROL_KEY)
      .u8(parse_action(action))
      .u32(keycode)
      .u32(repeat)
      .u32(meta_state)
      .take();
}

ControlMessage build_text_message(std::string_view utf8_text) {
  if (is_plain_ascii_line(utf8_text)) {
    // The message is 1 type byte, a 4-byte length and the raw bytes: "hi" gives 7 bytes, with
    // length 00 00 00 02.
    return MessageWriter(5 + utf8_text.size())
        .u8(CONTROL_TEXT)
        .u32(static_cast<std::uint32_t>(utf8_text.size()))
        .bytes(utf8_text)
        .take();
  }
  const std::string text = normalise_line_endings(utf8_text);
  // The 14 fixed bytes are 1 type + 8 sequence + 1 paste flag + 4 length. The length counts the
  // bytes after normalisation, so "x\r\ny" is sent as 3 bytes.
  return MessageWriter(14 + text.size())
      .u8(CONTROL_CLIPBOARD_PASTE)
      .u64(0)  // sequence: no acknowledgement wanted
      .u8(1)   // paste after setting the clipboard
      .u32(static_cast<std::uint32_t>(text.size()))
      .bytes(text)
      .take();
}

ControlMessage build_scroll_message(std::uint32_t x, std::uint32_t y, std::uint16_t width,
                                    std::uint16_t height, std::int16_t horizontal, std::int16_t vertical) {
  return MessageWriter(CONTROL_SCROLL_SIZE)
      .u8(CONTROL_SCROLL)
      .u32(x)
      .u32(y)
      .u16(width)
      .u16(height)
      .u16(static_cast<std::uint16_t>(horizontal))
      .u16(static_cast<std::uint16_t>(vertical))
      .u32(0)  // buttons
      .take();
}

ControlMessage build_tap_message(std::uint32_t x, std::uint32_t y, std::uint16_t width,
                                 std::uint16_t height) {
  // Down and up are joined into one buffer, so write_message sends both under a single lock and no
  // other message can land between them.
  ControlMessage tap = build_touch_message("down", x, y, width, height);
  const ControlMessage up = build_touch_message("up", x, y, width, height);
  tap.insert(tap.end(), up.begin(), up.end());
  return tap;
}

// The message is the type byte alone.
ControlMessage build_rotate_message() { return {CONTROL_ROTATE}; }

}  // namespace ombrisk::core
