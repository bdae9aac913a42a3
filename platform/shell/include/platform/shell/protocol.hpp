// The wire contract between a page and the native side; the same for every backend.
//
// Page -> native: one JSON text per call,
//     {"cmd": "<name>", "callback": <u53>, "args": {...}}
//   gtk: window.webkit.messageHandlers.ipc.postMessage(text)   (a plain script message, no reply)
//   browser: one WebSocket text frame on ws://<host>/__ipc?token=<token>
//   <name> is an application command ("list_devices") or "plugin:<plug-in>|<command>". A channel in
//   the arguments is the string "__CHANNEL__:<id>", <id> chosen by the page.
//
// Native -> page: a JSON array of items, delivered in the order queued,
//   gtk: the view evaluates  window.__MORVANTEL_IPC__.receive(<array>)
//   browser: one WebSocket text frame holding <array>
//   items:
//     {"t":"reply","callback":N,"ok":true,"value":V}     a call succeeded (each call gets one reply)
//     {"t":"reply","callback":N,"ok":false,"error":"…"}  a call failed with a plain text
//     {"t":"channel","id":C,"index":I,"message":M}       message I (0, 1, 2, … per channel) of channel C
//     {"t":"event","event":"<name>","payload":P}         an event the page listens to
//
// Events: the page picks a handler id and calls plugin:event|listen {event, handler}; unlisten is
// plugin:event|unlisten {event, eventId}. The native side sends an event only to local pages that
// listen to its name; the page hands it to its handlers for that name as {event, id, payload}.
#pragma once
#include <string_view>

namespace platform::shell::protocol {

inline constexpr std::string_view channel_prefix = "__CHANNEL__:";
inline constexpr std::string_view plugin_prefix = "plugin:";
inline constexpr std::string_view page_receiver = "window.__MORVANTEL_IPC__.receive";
inline constexpr std::string_view webkit_handler = "ipc";
inline constexpr std::string_view websocket_path = "/__ipc";

// The window event the page's onResized() listens to; payload {width, height} in physical pixels.
inline constexpr std::string_view resized_event = "shell://resized";

}  // namespace platform::shell::protocol
