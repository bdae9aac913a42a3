// Input for the iPhone of the live iOS session: bridge command lines go over the USB tunnel when it
// takes input, else to the BLE-HID bridge; text takes the route that suits it and the session.
#pragma once

#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ios/hid_commands.hpp"
#include "platform/rt/asio.hpp"
#include "state.hpp"

namespace morvantel::ios {

using Routed = std::expected<void, std::string>;

// The session's slot lock is held only to look at the session, never while a line is sent.
platform::rt::Task<Routed> route_ios_bridge_command(std::string line, AppState state);

// Types `text` and then, when `enter` is set, presses Enter. An empty text is Enter alone.
platform::rt::Task<Routed> send_ios_text(std::string text, bool enter, TextInputMethod method, AppState state);

// How long ago the session's tunnel emitted its last video frame; nothing without a session, a
// tunnel or a first frame.
platform::rt::Task<std::optional<std::chrono::steady_clock::duration>> time_since_last_frame(AppState state);

enum class TextRoute { tunnel_keys, clipboard_paste, bluetooth_bridge, kestrova };
std::string_view text_route_name(TextRoute route);

// What the session offers for text at the moment of the choice.
struct InputAvailability {
  bool tunnel = false;    // the USB tunnel takes input
  bool bridge = false;    // a BLE-HID bridge is attached
  bool kestrova = false;  // a Kestrova client is configured (and was reachable, after a probe)
};

struct TextRouteChoice {
  TextRoute route;
  std::optional<std::string> note;  // set when the route differs from what the method asked for
};

std::expected<TextRouteChoice, std::string> choose_text_route(std::string_view text, TextInputMethod method,
                                                              InputAvailability available);

// The printable ASCII of `text` as bridge "TEXT" lines of at most 58 characters each.
std::vector<std::string> split_bridge_text(std::string_view text);

}  // namespace morvantel::ios
