/*
 * Sends input for the iPhone of the live iOS session. Single bridge lines go through
 * route_ios_bridge_command. Text goes through send_ios_text, which picks a route with
 * choose_text_route, may choose again when Kestrova cannot be reached, and then delivers through
 * deliver_text_by_route. Each path takes a short look at the ios_session slot through
 * look_at_session and releases the lock before sending anything. session_input never reports a
 * tunnel or a bridge, and kestrova_ready never succeeds, so with the session record as shown,
 * every call of route_ios_bridge_command and send_ios_text ends in one of the error strings below.
 */
#include "ios/ios_routing.hpp"

#include <algorithm>
#include <utility>

#include "platform/log/log.hpp"

namespace morvantel::ios {

namespace {

namespace rt = platform::rt;

// Each bridge TEXT line carries at most 58 characters, so 130 printable characters become lines of
// 58, 58 and 14.
constexpr std::size_t BRIDGE_TEXT_CHUNK = 58;
constexpr std::string_view NOT_CONNECTED = "Not connected";
constexpr std::string_view NO_BRIDGE =
    "Input control is not supported for this iOS session (no HID bridge detected)";
constexpr std::string_view NO_TUNNEL = "No iOS tunnel is attached";
constexpr std::string_view NO_KESTROVA = "Kestrova is not configured";
// Said when the keyboard app is chosen: this build has no client that can dial it yet.
constexpr std::string_view KESTROVA_LINK_MISSING = "the Kestrova keyboard link is not available in this build";

// The input paths of the session in the slot. The session record carries no tunnel handle and no
// bridge handle yet, so a session offers neither.
struct SessionInput {
  bool present = false;
  bool tunnel_input = false;
  bool bridge = false;
};

// present follows whether the slot holds a session; the two handle flags are always false here.
SessionInput session_input(const std::optional<IosSession>& session) {
  return {.present = session.has_value(), .tunnel_input = false, .bridge = false};
}

// The slot guard lives only until the snapshot is returned, so the lock is never held across a
// send.
rt::Task<SessionInput> look_at_session(AppState state) {
  auto slot = co_await state.ios_session->lock();
  co_return session_input(*slot);
}

// This only tells whether a client is configured; it says nothing about whether the client can be
// reached.
bool kestrova_configured(const AppState& state) {
  return state.kestrova_client->with([](const auto& client) { return client.has_value(); });
}

// Control characters such as tab and newline count as ASCII here. The tunnel route accepts them,
// while the bridge route takes only 0x20..0x7e.
bool is_ascii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

bool is_printable_ascii(char c) { return c >= 0x20 && c <= 0x7e; }

bool is_printable_ascii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return is_printable_ascii(c); });
}

// 66 is in hid_key_command's table, so the dereference always yields "K ENTER".
std::string enter_line() { return *hid_key_command(66); }

// Makes sure the keyboard app can be reached before text goes to it.
Routed kestrova_ready(const AppState& state) {
  if (!kestrova_configured(state)) return std::unexpected(std::string(NO_KESTROVA));
  // A configured client still fails with the link-missing message, which makes send_ios_text
  // choose again without Kestrova.
  return std::unexpected(std::string(KESTROVA_LINK_MISSING));
}

// Lines are sent in order, and the first failure is returned with the remaining lines unsent. An
// empty list succeeds.
rt::Task<Routed> route_lines(std::vector<std::string> lines, AppState state) {
  for (auto& line : lines) {
    auto send = route_ios_bridge_command(std::move(line), state);
    auto sent = co_await std::move(send);
    if (!sent) co_return sent;
  }
  co_return Routed{};
}

rt::Task<Routed> deliver_text_by_route(std::string text, TextRoute route, bool enter, AppState state) {
  switch (route) {
    case TextRoute::tunnel_keys:
    case TextRoute::clipboard_paste: {
      // Empty text skips the session check, so Enter alone depends only on the bridge command
      // path.
      if (!text.empty()) {
        auto look = look_at_session(state);
        const auto session = co_await std::move(look);
        // Only a tunnel handle could carry the text; a session has none yet.
        if (!session.tunnel_input) co_return std::unexpected(std::string(NO_TUNNEL));
      }
      // Empty text without Enter has nothing to send and succeeds.
      if (!enter) co_return Routed{};
      auto send = route_ios_bridge_command(enter_line(), state);
      co_return co_await std::move(send);
    }
    case TextRoute::bluetooth_bridge: {
      auto lines = split_bridge_text(text);
      // Enter goes after every TEXT line, as a separate "K ENTER" line.
      if (enter) lines.push_back(enter_line());
      auto send = route_lines(std::move(lines), state);
      co_return co_await std::move(send);
    }
    case TextRoute::kestrova:
      co_return kestrova_ready(state);
  }
  // Reached only for a value outside the four enumerators.
  co_return std::unexpected(std::string("unknown text route"));
}

}  // namespace

std::string_view text_route_name(TextRoute route) {
  switch (route) {
    case TextRoute::tunnel_keys: return "tunnel keys";
    case TextRoute::clipboard_paste: return "clipboard paste";
    case TextRoute::bluetooth_bridge: return "bluetooth bridge";
    case TextRoute::kestrova: return "Kestrova";
  }
  return "unknown";
}

std::expected<TextRouteChoice, std::string> choose_text_route(std::string_view text, TextInputMethod method,
                                                              InputAvailability available) {
  const auto choice = [](TextRoute route, std::optional<std::string> note = {}) {
    return TextRouteChoice{route, std::move(note)};
  };
  // For empty text the method is ignored, and the first available of tunnel, bridge and Kestrova
  // is taken, in that order.
  if (text.empty()) {
    if (available.tunnel) return choice(TextRoute::tunnel_keys);
    if (available.bridge) return choice(TextRoute::bluetooth_bridge);
    if (available.kestrova) return choice(TextRoute::kestrova);
    return std::unexpected(std::string(
        "no input available: no USB tunnel, no Bluetooth bridge, no Kestrova. If the device was just connected, "
        "give it a moment and retry"));
  }
  // With a tunnel, any ASCII text is typed as keys. Otherwise the clipboard method pastes, and the
  // Kestrova method uses Kestrova when it is available and else pastes with a note.
  if (available.tunnel) {
    if (is_ascii(text)) return choice(TextRoute::tunnel_keys);
    if (method == TextInputMethod::clipboard) return choice(TextRoute::clipboard_paste);
    if (available.kestrova) return choice(TextRoute::kestrova);
    return choice(TextRoute::clipboard_paste, "Kestrova is not configured - pasted via the clipboard instead");
  }
  // Without a tunnel, printable ASCII takes the bridge route; this check does not look at
  // available.bridge.
  if (is_printable_ascii(text)) return choice(TextRoute::bluetooth_bridge);
  // "héllo" with no tunnel, a configured Kestrova and the clipboard method gives the Kestrova
  // route, with a note.
  if (available.kestrova) {
    if (method == TextInputMethod::kestrova) return choice(TextRoute::kestrova);
    return choice(TextRoute::kestrova, "the clipboard method needs the USB tunnel - used the Kestrova keyboard instead");
  }
  return std::unexpected(std::string(
      "cannot type non-ASCII text: the clipboard method needs the USB tunnel (iOS 17+) and Kestrova is not "
      "configured"));
}

// Bytes outside 0x20..0x7e are dropped silently, including every byte of a multi-byte UTF-8
// character, so "a\tbé" becomes the single line "TEXT ab".
std::vector<std::string> split_bridge_text(std::string_view text) {
  std::string printable;
  std::copy_if(text.begin(), text.end(), std::back_inserter(printable), [](char c) { return is_printable_ascii(c); });
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < printable.size(); at += BRIDGE_TEXT_CHUNK)
    lines.push_back("TEXT " + printable.substr(at, BRIDGE_TEXT_CHUNK));
  return lines;
}

rt::Task<Routed> route_ios_bridge_command(std::string line, AppState state) {
  auto look = look_at_session(state);
  const auto session = co_await std::move(look);
  // Without a session the caller gets "Not connected"; with one, it gets the no-bridge message.
  if (!session.present) co_return std::unexpected(std::string(NOT_CONNECTED));
  // Neither the tunnel nor a bridge can take the line while the session has no handle for them.
  (void)line;
  co_return std::unexpected(std::string(NO_BRIDGE));
}

rt::Task<std::optional<std::chrono::steady_clock::duration>> time_since_last_frame(AppState state) {
  auto look = look_at_session(state);
  const auto session = co_await std::move(look);
  // Frames are timed by the tunnel handle, which a session does not carry yet.
  (void)session;
  // The session is looked at, but the answer is always empty.
  co_return std::nullopt;
}

rt::Task<Routed> send_ios_text(std::string text, bool enter, TextInputMethod method, AppState state) {
  auto look = look_at_session(state);
  const auto session = co_await std::move(look);
  InputAvailability available{
      .tunnel = session.tunnel_input, .bridge = session.bridge, .kestrova = kestrova_configured(state)};

  // A refused first choice is returned as is, and the session is not touched again.
  auto first = choose_text_route(text, method, available);
  if (!first) co_return std::unexpected(std::move(first.error()));
  if (first->route == TextRoute::kestrova) {
    auto ready = kestrova_ready(state);
    // When the Kestrova probe fails, the choice is made again as if Kestrova were absent. The
    // reason and the new route are logged, and the notes of both choices are dropped.
    if (!ready) {
      available.kestrova = false;
      auto second = choose_text_route(text, method, available);
      if (!second) co_return std::unexpected(std::move(second.error()));
      platform::log::line("[ios] ", "Kestrova unreachable ({}); falling back to {}", ready.error(),
                          text_route_name(second->route));
      first = std::move(second);
    }
  }
  auto deliver = deliver_text_by_route(std::move(text), first->route, enter, state);
  co_return co_await std::move(deliver);
}

}  // namespace morvantel::ios
