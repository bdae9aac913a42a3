/*
 * Replays a recorded macro over a scrcpy control socket. play_macro_events walks the timed events
 * in order and asks MacroPacer how long to wait since the previous timestamp. It sleeps that long,
 * then hands the event to perform. perform turns fractional screen positions into pixels and
 * writes the matching touch, text, key, scroll or button message, while wait events only sleep.
 * The first failed write ends playback, and its result is returned. The helpers below clamp each
 * derived number so that odd values in a macro cannot overflow a pixel, a scroll amount or a
 * sleep.
 */
#include "ombrisk/core/macro_player.hpp"

#include <array>
#include <cmath>
#include <utility>

#include "platform/rt/timeout.hpp"

namespace ombrisk::core {

namespace {

namespace rt = platform::rt;

struct Button {
  std::string_view name;
  std::uint32_t keycode;
};

// Button names a macro may use, each with the key code written for it; a name not listed here
// makes the button event a no-op during playback.
constexpr std::array<Button, 6> BUTTONS = {{
    {"home", 3},
    {"back", 4},
    {"power", 26},
    {"recents", 187},
    {"volume_up", 24},
    {"volume_down", 25},
}};

struct Screen {
  std::uint32_t width;
  std::uint32_t height;
  std::uint16_t wire_width() const { return static_cast<std::uint16_t>(width); }
  std::uint16_t wire_height() const { return static_cast<std::uint16_t>(height); }
};

// Tasks are made outside co_await expressions: GCC 12 destroys their temporaries twice.
boost::asio::awaitable<WriteResult> press_button(SharedControlSocket control, std::uint32_t keycode) {
  // A button press is a key-down followed by a key-up; if the down write fails, the up is never
  // sent.
  auto down = write_key(control, "down", keycode, 0, 0);
  auto pressed = co_await std::move(down);
  if (!pressed) co_return pressed;
  auto up = write_key(control, "up", keycode, 0, 0);
  co_return co_await std::move(up);
}

boost::asio::awaitable<WriteResult> perform(MacroEvent event, SharedControlSocket control, Screen screen) {
  if (auto* touch = std::get_if<TouchEvent>(&event)) {
    const auto x = screen_pixel(touch->x, screen.width);
    const auto y = screen_pixel(touch->y, screen.height);
    auto task = write_touch(control, std::move(touch->action), x, y, screen.wire_width(), screen.wire_height());
    co_return co_await std::move(task);
  }
  if (auto* text = std::get_if<TextEvent>(&event)) {
    auto task = write_text(control, std::move(text->text));
    co_return co_await std::move(task);
  }
  if (auto* key = std::get_if<KeyEvent>(&event)) {
    auto task = write_key(control, std::move(key->action), key->keycode, 0, 0);
    co_return co_await std::move(task);
  }
  if (auto* scroll = std::get_if<ScrollEvent>(&event)) {
    const auto x = screen_pixel(scroll->x, screen.width);
    const auto y = screen_pixel(scroll->y, screen.height);
    auto task = write_scroll(control, x, y, screen.wire_width(), screen.wire_height(), scroll_amount(scroll->dx),
                             scroll_amount(scroll->dy));
    co_return co_await std::move(task);
  }
  if (auto* button = std::get_if<ButtonEvent>(&event)) {
    const auto keycode = button_keycode(button->button);
    if (!keycode) co_return WriteResult{};  // not a button of this phone: skipped
    auto task = press_button(control, *keycode);
    co_return co_await std::move(task);
  }
  // Reached only after the five alternatives above; the event is read as a WaitEvent and only
  // sleeps, with its length capped by wait_duration.
  auto pause = rt::sleep_for(wait_duration(std::get<WaitEvent>(event).ms));
  co_await std::move(pause);
  co_return WriteResult{};
}

}  // namespace

std::chrono::milliseconds MacroPacer::gap_before(std::uint64_t timestamp_ms) {
  // Out-of-order or repeated timestamps give no wait instead of an unsigned wrap: after 100, a
  // timestamp of 250 gives 150 ms while 90 gives 0, and last_ moves to the new timestamp either
  // way.
  const auto gap = timestamp_ms > last_ ? timestamp_ms - last_ : 0;
  last_ = timestamp_ms;
  return wait_duration(gap);
}

std::chrono::milliseconds wait_duration(std::uint64_t ms) {
  // Half the clock's range, so that "now + wait" still fits.
  constexpr auto longest = std::chrono::duration_cast<std::chrono::milliseconds>(
                               std::chrono::steady_clock::duration::max()) / 2;
  if (ms > static_cast<std::uint64_t>(longest.count())) return longest;
  return std::chrono::milliseconds(static_cast<std::int64_t>(ms));
}

std::optional<std::uint32_t> button_keycode(std::string_view name) {
  for (const auto& button : BUTTONS)
    if (button.name == name) return button.keycode;
  return std::nullopt;
}

// Scales a 0..1 fraction by the screen size and truncates, so 0.5 of 1080 gives 540; negative and
// NaN results become 0, and anything past the 32-bit range becomes UINT32_MAX.
std::uint32_t screen_pixel(double fraction, std::uint32_t size) {
  const double pixel = static_cast<double>(size) * fraction;
  if (!(pixel > 0)) return 0;  // NaN included
  if (pixel >= 4294967295.0) return UINT32_MAX;
  return static_cast<std::uint32_t>(pixel);
}

// One scroll step is 120 units, clamped to int16: 1.5 steps gives 180, 300 steps gives 32767, and
// NaN gives 0.
std::int16_t scroll_amount(double steps) {
  const double amount = steps * 120.0;
  if (std::isnan(amount)) return 0;
  if (amount <= -32768.0) return INT16_MIN;
  if (amount >= 32767.0) return INT16_MAX;
  return static_cast<std::int16_t>(amount);
}

std::vector<TimedEvent> clone_timed_events(const std::vector<TimedEvent>& events) { return events; }

boost::asio::awaitable<WriteResult> play_macro_events(std::vector<TimedEvent> events,
                                                      SharedControlSocket control, std::uint32_t width,
                                                      std::uint32_t height) {
  const Screen screen{width, height};
  MacroPacer pacer;
  for (auto& timed : events) {
    const auto gap = pacer.gap_before(timed.timestamp_ms);
    // A zero gap, as for events recorded in the same millisecond, performs the event at once
    // without a sleep.
    if (gap.count() > 0) {
      auto pause = rt::sleep_for(gap);
      co_await std::move(pause);
    }
    auto task = perform(std::move(timed.event), control, screen);
    auto done = co_await std::move(task);
    if (!done) co_return done;
  }
  co_return WriteResult{};
}

}  // namespace ombrisk::core
