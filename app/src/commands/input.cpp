// Input for the connected phone: control messages on the Android session's control connection, or
// bridge command lines and text for the iPhone when no Android session runs.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <boost/asio/as_tuple.hpp>

#include "commands/command.hpp"
#include "ios/hid_commands.hpp"
#include "ios/ios_routing.hpp"
#include "ombrisk/core/adb_devices.hpp"
#include "ombrisk/core/control_writer.hpp"
#include "ombrisk/core/utf8.hpp"
#include "platform/log/log.hpp"
#include "platform/rt/race.hpp"
#include "platform/rt/timeout.hpp"
#include "state.hpp"

namespace morvantel::commands {

namespace {

namespace core = ombrisk::core;
namespace rt = platform::rt;
using platform::shell::CommandResult;
using platform::shell::CommandTask;

// One step of dx or dy becomes 120 units in the scroll message; for example, 1.5 steps becomes
// 180.
constexpr double SCROLL_SCALE = 120;
constexpr std::uint32_t ENTER_KEYCODE = 66;
constexpr std::uint32_t WAKEUP_KEYCODE = 224;
// The text is searched anywhere in the query output, and any occurrence counts as the screen being
// on.
constexpr std::string_view SCREEN_ON = "state=ON";
// This runs through adb shell on the session's serial, so grep filters the power dump on the
// phone.
constexpr std::string_view SCREEN_STATE_QUERY = "dumpsys power | grep 'Display Power'";

AppState& app_state(const Call& call) { return call.context.app.state<AppState>(); }

// Maps a control write to an answer: null on success, the error message on failure.
CommandResult written(const core::WriteResult& result) {
  return result ? answer_null() : refuse(result.error().message());
}

CommandResult routed(const ios::Routed& result) { return result ? answer_null() : refuse(result.error()); }

// A view fraction of `extent` pixels, clamped to the u32 range; not clamped to the screen.
std::uint32_t to_pixel(std::uint32_t extent, double fraction) {
  // Example: extent 1080 with fraction 0.5 gives 540. A fraction of -0.2 or NaN fails pixel > 0
  // and gives 0. 1080 * 0.9999 = 1079.89 truncates to 1079. A fraction of 1.5 gives 1620, past the
  // screen.
  const double pixel = static_cast<double>(extent) * fraction;
  if (!(pixel > 0)) return 0;
  if (pixel >= static_cast<double>(std::numeric_limits<std::uint32_t>::max()))
    return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(pixel);
}

std::int16_t to_scroll_amount(double steps) {
  // Example: 0.5 steps gives 60. 400 steps gives 48000, clamped to 32767. NaN gives 0. Clamping
  // before the cast keeps the conversion in range.
  const double amount = steps * SCROLL_SCALE;
  if (std::isnan(amount)) return 0;
  return static_cast<std::int16_t>(std::clamp(amount, -32768.0, 32767.0));
}

// The message's size fields carry the low 16 bits.
std::uint16_t size_field(std::uint32_t extent) { return static_cast<std::uint16_t>(extent); }

// An exact, case-sensitive match over six names. No match yields nullopt, which press_button
// refuses as an unknown button.
std::optional<std::uint32_t> android_button_keycode(std::string_view button) {
  static constexpr std::pair<std::string_view, std::uint32_t> buttons[] = {
      {"home", 3}, {"back", 4}, {"power", 26}, {"recents", 187}, {"volume_up", 24}, {"volume_down", 25},
  };
  for (const auto& [name, code] : buttons)
    if (name == button) return code;
  return std::nullopt;
}

// A key press: the down and the up message, back to back.
rt::Task<core::WriteResult> press_key(core::SharedControlSocket control, std::uint32_t keycode) {
  // The up message is written only after the down message succeeds. A failed down returns its
  // error and sends no up.
  auto down = core::write_key(control, "down", keycode, 0, 0);
  auto pressed = co_await std::move(down);
  if (!pressed) co_return pressed;
  auto up = core::write_key(control, "up", keycode, 0, 0);
  co_return co_await std::move(up);
}

rt::Task<ios::Routed> route_line(std::string line, AppState state) {
  // The line and state live in this task's frame while the router call runs.
  auto send = ios::route_ios_bridge_command(std::move(line), std::move(state));
  co_return co_await std::move(send);
}

// The screen-state query -----------------------------------------------------------------------

rt::Task<void> read_to_end(std::shared_ptr<core::AdbChild> child, std::shared_ptr<std::string> text) {
  // Bytes from each read are appended before the error check, so data that arrives with an error
  // is kept. End of file arrives as an error code and also ends the loop.
  char buffer[4096];
  for (;;) {
    auto [ec, n] = co_await child->out().async_read_some(boost::asio::buffer(buffer),
                                                         boost::asio::as_tuple(boost::asio::use_awaitable));
    text->append(buffer, n);
    if (ec) co_return;
  }
}

// What is left in the pipe now, without waiting for more.
void drain(boost::asio::readable_pipe& pipe, std::string& text) {
  if (!pipe.is_open()) return;
  const int fd = pipe.native_handle();
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) text.append(buffer, static_cast<std::size_t>(n));
    else if (n < 0 && errno == EINTR) continue;
    else break;
  }
}

// The child's standard output once it has exited. The exit, not the end of the pipe, ends the
// reading: an adb server that the child starts may keep the pipe open.
rt::Task<std::expected<std::string, std::error_code>> output_at_exit(std::shared_ptr<core::AdbChild> child) {
  // The buffer is shared so that read_to_end and this coroutine both hold it.
  auto text = std::make_shared<std::string>();
  auto reading = read_to_end(child, text);
  auto exit = child->wait();
  // Index 1 means the exit finished first and carries its code. Index 0 means reading ended first,
  // so the exit is then awaited on its own.
  auto first = co_await rt::race(std::move(reading), std::move(exit));
  std::expected<int, std::error_code> code = std::unexpected(std::error_code{});
  if (first.index() == 1) {
    code = std::move(std::get<1>(first));
  } else {
    auto rest = child->wait();
    code = co_await std::move(rest);
  }
  // Appends whatever is still buffered in the pipe. This is needed when the exit wins the race
  // before all output has been read.
  drain(child->out(), *text);
  // Only a failed wait discards the output. The exit code's value is not checked, so output is
  // returned for any code.
  if (!code) co_return std::unexpected(code.error());
  co_return std::move(*text);
}

// The screen-state report, or nothing when the query could not be waited for. A query that
// outlives `limit` is ended: the caller holds the session slot meanwhile.
rt::Task<std::optional<std::string>> screen_state(core::AdbChild started, std::chrono::milliseconds limit) {
  // The child is shared so that the collecting task and the kill on timeout reach the same
  // process.
  auto child = std::make_shared<core::AdbChild>(std::move(started));
  auto collect = output_at_exit(child);
  // A falsy outer value means the limit passed. A falsy inner value means the wait failed. Both
  // end in nullopt.
  auto output = co_await rt::with_timeout(limit, std::move(collect));
  if (!output) {
    child->kill();
    platform::log::line("[adb] ", "screen state query gave no answer within {} ms; stopped it", limit.count());
    co_return std::nullopt;
  }
  if (!*output) co_return std::nullopt;
  co_return core::utf8_lossy(**output);
}

// The commands ------------------------------------------------------------------------------------

CommandTask send_touch(Call call) {
  // Arguments are read in this order: action, x, y. The first error refuses, before the slot is
  // locked.
  const auto args = call.arguments();
  auto action = args.required<std::string>("action");
  if (!action) co_return refuse(action.error());
  const auto x = args.required<double>("x");
  if (!x) co_return refuse(x.error());
  const auto y = args.required<double>("y");
  if (!y) co_return refuse(y.error());
  AppState state = app_state(call);

  // The Android slot stays locked through the write, so size and control come from the same
  // session. It is unlocked before the iOS route, which never holds it.
  auto slot = co_await state.android_session->lock();
  if (const auto& session = *slot) {
    const auto [width, height] = session->size;
    // The fractions are scaled by the stored size. The size fields keep only the low 16 bits; for
    // example, width 70000 is sent as 4464.
    auto write = core::write_touch(session->control, *action, to_pixel(width, *x), to_pixel(height, *y),
                                   size_field(width), size_field(height));
    const auto result = co_await std::move(write);
    co_return written(result);
  }
  slot.unlock();

  // The iOS line is built from the raw fractions, not from pixels.
  auto line = ios::hid_touch_command(*action, *x, *y);
  if (!line) co_return refuse(std::move(line.error()));
  auto send = route_line(std::move(*line), state);
  const auto result = co_await std::move(send);
  co_return routed(result);
}

CommandTask send_scroll(Call call) {
  const auto args = call.arguments();
  const auto x = args.required<double>("x");
  if (!x) co_return refuse(x.error());
  const auto y = args.required<double>("y");
  if (!y) co_return refuse(y.error());
  const auto dx = args.required<double>("dx");
  if (!dx) co_return refuse(dx.error());
  const auto dy = args.required<double>("dy");
  if (!dy) co_return refuse(dy.error());
  AppState state = app_state(call);

  auto slot = co_await state.android_session->lock();
  if (const auto& session = *slot) {
    const auto [width, height] = session->size;
    auto write = core::write_scroll(session->control, to_pixel(width, *x), to_pixel(height, *y), size_field(width),
                                    size_field(height), to_scroll_amount(*dx), to_scroll_amount(*dy));
    const auto result = co_await std::move(write);
    co_return written(result);
  }
  slot.unlock();

  // hid_scroll_command returns a line directly, with no failure to check.
  auto send = route_line(ios::hid_scroll_command(*dx, *dy), state);
  const auto result = co_await std::move(send);
  co_return routed(result);
}

CommandTask send_key(Call call) {
  const auto args = call.arguments();
  const auto keycode = args.required<std::uint32_t>("keycode");
  if (!keycode) co_return refuse(keycode.error());
  auto action = args.required<std::string>("action");
  if (!action) co_return refuse(action.error());
  AppState state = app_state(call);

  auto slot = co_await state.android_session->lock();
  if (const auto& session = *slot) {
    // The action string is passed through as given, so a down without an up leaves the key held on
    // the phone.
    auto write = core::write_key(session->control, *action, *keycode, 0, 0);
    const auto result = co_await std::move(write);
    co_return written(result);
  }
  slot.unlock();

  // The bridge presses and releases the key itself: every call, down or up, is one press.
  auto line = ios::hid_key_command(*keycode);
  if (!line) co_return refuse(std::move(line.error()));
  auto send = route_line(std::move(*line), state);
  const auto result = co_await std::move(send);
  co_return routed(result);
}

CommandTask send_text(Call call) {
  const auto args = call.arguments();
  auto text = args.required<std::string>("text");
  if (!text) co_return refuse(text.error());
  const auto enter = args.optional<bool>("enter");
  if (!enter) co_return refuse(enter.error());
  const auto method_text = args.optional<std::string>("method");
  if (!method_text) co_return refuse(method_text.error());
  AppState state = app_state(call);

  // The default method comes from the unicode_text_default flag, and an explicit "method"
  // overrides it. The method matters only on the iOS path, although a bad method is refused even
  // when an Android session runs.
  ios::TextInputMethod method = state.unicode_text_default->get() ? ios::TextInputMethod::kestrova
                                                                  : ios::TextInputMethod::clipboard;
  if (*method_text) {
    auto parsed = ios::parse_text_input_method(**method_text);
    if (!parsed) co_return refuse(std::move(parsed.error()));
    method = *parsed;
  }
  const bool press_enter = enter->value_or(false);

  auto slot = co_await state.android_session->lock();
  if (const auto& session = *slot) {
    // Empty text writes nothing. With enter set, only Enter is pressed; without it, the call
    // answers null having sent nothing.
    if (!text->empty()) {
      auto write = core::write_text(session->control, *text);
      const auto result = co_await std::move(write);
      // A failed text write returns before Enter is pressed.
      if (!result) co_return written(result);
    }
    if (press_enter) {
      // A whole press: a key-down alone would leave Enter held on the phone.
      auto press = press_key(session->control, ENTER_KEYCODE);
      const auto result = co_await std::move(press);
      co_return written(result);
    }
    co_return answer_null();
  }
  slot.unlock();

  // The iPhone gets the text, the Enter flag and the method in a single call.
  auto send = ios::send_ios_text(std::move(*text), press_enter, method, state);
  const auto result = co_await std::move(send);
  co_return routed(result);
}

CommandTask press_button(Call call) {
  auto button = call.arguments().required<std::string>("button");
  if (!button) co_return refuse(button.error());
  AppState state = app_state(call);

  auto slot = co_await state.android_session->lock();
  if (const auto& session = *slot) {
    // Button names are checked against the Android table only when an Android session exists; iOS
    // uses hid_button_command's own names.
    const auto keycode = android_button_keycode(*button);
    if (!keycode) co_return refuse("Unknown button: " + *button);
    auto press = press_key(session->control, *keycode);
    const auto result = co_await std::move(press);
    co_return written(result);
  }
  slot.unlock();

  // On iOS, "recents" plays the app-switcher gesture. Each step's pause follows its line, zero
  // pauses are skipped, and the first failed step refuses without sending the rest.
  if (*button == "recents") {
    for (auto& step : ios::app_switcher_gesture()) {
      auto send = route_line(std::move(step.line), state);
      const auto result = co_await std::move(send);
      if (!result) co_return routed(result);
      if (step.pause.count() == 0) continue;
      auto pause = rt::sleep_for(step.pause);
      co_await std::move(pause);
    }
    co_return answer_null();
  }
  auto line = ios::hid_button_command(*button);
  if (!line) co_return refuse(std::move(line.error()));
  auto send = route_line(std::move(*line), state);
  const auto result = co_await std::move(send);
  co_return routed(result);
}

CommandTask rotate_device(Call call) {
  AppState state = app_state(call);
  auto slot = co_await state.android_session->lock();
  if (const auto& session = *slot) {
    auto write = core::write_rotate(session->control);
    const auto result = co_await std::move(write);
    co_return written(result);
  }
  // Without an Android session this refuses whether or not an iPhone is connected.
  co_return refuse("Rotation is not supported for iOS devices");
}

CommandTask wake_screen(Call call) {
  AppState state = app_state(call);
  const InputTiming timing = call.services->input_timing;

  auto slot = co_await state.android_session->lock();
  if (const auto& session = *slot) {
    // The query runs while the slot is locked; screen_state_limit bounds how long the lock is
    // held.
    auto spawn = core::spawn_adb_shell(session->serial, std::string(SCREEN_STATE_QUERY));
    auto child = co_await std::move(spawn);
    if (!child) co_return refuse(std::move(child.error().text));
    auto query = screen_state(std::move(*child), timing.screen_state_limit);
    const auto report = co_await std::move(query);
    // A missing report, from a timeout or a failure, is treated as the screen being awake, so no
    // key is sent. The wake key is pressed only when the report lacks "state=ON".
    if (!report || report->find(SCREEN_ON) != std::string::npos) co_return answer_null();
    auto press = press_key(session->control, WAKEUP_KEYCODE);
    const auto result = co_await std::move(press);
    if (!result) co_return written(result);
    // The pause comes before the answer, while the slot is still locked.
    auto pause = rt::sleep_for(timing.after_wake_key);
    co_await std::move(pause);
    co_return answer_null();
  }
  slot.unlock();

  auto look = ios::time_since_last_frame(state);
  const auto idle = co_await std::move(look);
  // The power button is pressed only when the time since the last frame is known and at least
  // ios_idle_threshold.
  if (!idle || *idle < timing.ios_idle_threshold) co_return answer_null();
  auto power = ios::hid_button_command("power");
  auto send = route_line(std::move(*power), state);
  const auto result = co_await std::move(send);
  if (!result) co_return routed(result);
  // The pause comes after the power key, before the answer.
  auto pause = rt::sleep_for(timing.after_power_key);
  co_await std::move(pause);
  co_return answer_null();
}

// The stored size is used by later touch and scroll conversions. There is no iOS path, and zero is
// accepted, which makes every pixel 0.
CommandTask update_screen_size(Call call) {
  const auto args = call.arguments();
  const auto width = args.required<std::uint32_t>("width");
  if (!width) co_return refuse(width.error());
  const auto height = args.required<std::uint32_t>("height");
  if (!height) co_return refuse(height.error());
  AppState state = app_state(call);

  auto slot = co_await state.android_session->lock();
  auto& session = *slot;
  if (!session) co_return refuse("Not connected");
  session->size = ScreenSize{*width, *height};
  co_return answer_null();
}

}  // namespace

// The input commands are registered under their exact names.
void add_input_commands(Table& table) {
  table.emplace("send_touch", send_touch);
  table.emplace("send_scroll", send_scroll);
  table.emplace("send_key", send_key);
  table.emplace("send_text", send_text);
  table.emplace("press_button", press_button);
  table.emplace("rotate_device", rotate_device);
  table.emplace("wake_screen", wake_screen);
  table.emplace("update_screen_size", update_screen_size);
}

}  // namespace morvantel::commands
