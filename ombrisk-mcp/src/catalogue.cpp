/*
 * Builds the tool router. Each tool name is registered with its description, its published input
 * schema and a handler. For tools that take arguments, the handler decodes them into the tool's
 * parameter record and then runs the matching body from a ToolHandlers table. Registrar holds the
 * router, the server pointer and the shared table, and has three registration shapes: record
 * tools, argument-free tools and the screenshot tool, which answers with a PNG image. Every call
 * runs as a coroutine that owns copies of the server pointer, the table's shared_ptr and the
 * arguments, so it does not depend on the Registrar after registration.
 */
#include "ombrisk/mcp/catalogue.hpp"

#include "ombrisk/mcp/param_record.hpp"
#include "ombrisk/mcp/params.hpp"

namespace ombrisk::mcp {
namespace {

namespace rt = platform::rt;
using platform::mcp::CallToolResult;
using platform::mcp::RpcError;
using platform::mcp::Tool;
using platform::mcp::ToolCall;
using platform::mcp::ToolOutcome;
using platform::mcp::ToolRouter;
namespace rpc_code = platform::mcp::rpc_code;

// Used whenever a table member is empty, e.g. for "morvantel_shell" the message reads
// "morvantel_shell is not available in this build", sent as internal_error rather than as a tool
// result.
RpcError not_available(std::string_view name) {
  return {rpc_code::internal_error, std::string(name) + " is not available in this build"};
}

// The bodies run as plain coroutine functions: every value they use is a parameter, so the
// frame owns it.
template <class P>
rt::Task<ToolOutcome> run_with_record(McpServer* server, std::shared_ptr<const ToolHandlers> handlers,
                                      ToolBody<P> ToolHandlers::*member, std::string_view name, Value arguments) {
  // Decoding comes before the body lookup, so malformed arguments report invalid_params even for a
  // tool whose body this build lacks; null arguments decode as an empty object.
  auto params = decode_params<P>(arguments);
  if (!params) co_return std::unexpected(RpcError{rpc_code::invalid_params, params_error_message(params.error())});
  // The handlers shared_ptr is a coroutine parameter, so the table stays alive across the co_await
  // below even if the caller drops its own copy.
  const auto& body = (*handlers).*member;
  if (!body) co_return std::unexpected(not_available(name));
  // The decoded record is moved into the body, and the body's result is wrapped as a text result.
  co_return CallToolResult::text(co_await body(*server, std::move(*params)));
}

// Takes no arguments value at all: whatever the client sends is discarded unchecked, so extra
// arguments never cause an invalid_params error.
rt::Task<ToolOutcome> run_without_record(McpServer* server, std::shared_ptr<const ToolHandlers> handlers,
                                         PlainToolBody ToolHandlers::*member, std::string_view name) {
  const auto& body = (*handlers).*member;
  if (!body) co_return std::unexpected(not_available(name));
  co_return CallToolResult::text(co_await body(*server));
}

rt::Task<ToolOutcome> run_screenshot(McpServer* server, std::shared_ptr<const ToolHandlers> handlers,
                                     ScreenshotBody ToolHandlers::*member, std::string_view name) {
  const auto& body = (*handlers).*member;
  if (!body) co_return std::unexpected(not_available(name));
  auto picture = co_await body(*server);
  // A failed capture becomes an RPC internal_error carrying the body's message, not an
  // error-flagged tool result.
  if (!picture) co_return std::unexpected(RpcError{rpc_code::internal_error, std::move(picture.error())});
  // The MIME type is fixed at "image/png"; the body must produce PNG bytes.
  co_return CallToolResult::image(std::move(*picture), "image/png");
}

// Binds each name to the decoding of its record and to its body in the handler table.
struct Registrar {
  // The router being filled; every add call below goes into it.
  ToolRouter& router;
  // A raw pointer copied into every handler: the server must outlive every call the router starts.
  McpServer* server;
  // One table shared by every tool; each handler copies this shared_ptr.
  std::shared_ptr<const ToolHandlers> handlers;

  // P is deduced from the member's ToolBody<P> type, so the record a tool decodes and the schema
  // it publishes are fixed by the handler table's declaration, not chosen at the call site.
  template <class P>
  void with_record(std::string_view name, std::string_view description, ToolBody<P> ToolHandlers::*member) {
    // record_input_schema<P>() returns the same shared schema object for every tool using P; the
    // name is kept as a string_view in the handler, so callers pass string literals, as
    // build_tool_router does.
    router.add(Tool{std::string(name), std::string(description), record_input_schema<P>()},
               [server = server, handlers = handlers, member, name](ToolCall call) {
                 return run_with_record<P>(server, handlers, member, name, std::move(call.arguments));
               });
  }

  void without_record(std::string_view name, std::string_view description, PlainToolBody ToolHandlers::*member) {
    // Argument-free tools each get a fresh copy of the empty object schema instead of sharing one.
    router.add(Tool{std::string(name), std::string(description), std::make_shared<const Value>(empty_input_schema())},
               [server = server, handlers = handlers, member, name](ToolCall) {
                 return run_without_record(server, handlers, member, name);
               });
  }

  void screenshot(std::string_view name, std::string_view description, ScreenshotBody ToolHandlers::*member) {
    router.add(Tool{std::string(name), std::string(description), std::make_shared<const Value>(empty_input_schema())},
               [server = server, handlers = handlers, member, name](ToolCall) {
                 return run_screenshot(server, handlers, member, name);
               });
  }
};

}  // namespace

// Every tool named in MCP_SERVER_INSTRUCTIONS is registered here; that text is written by hand, so
// renaming or adding a tool means editing both.
ToolRouter build_tool_router(McpServer& server, std::shared_ptr<const ToolHandlers> handlers) {
  ToolRouter router;
  // The handlers pointer is moved in once; each registration below copies it into its own handler.
  Registrar r{router, &server, std::move(handlers)};
  using H = ToolHandlers;

  r.without_record("morvantel_list_devices",
                   "List connected devices (Android via adb, iOS via usbmuxd). Each line is prefixed with the "
                   "platform to pass to morvantel_connect_device.",
                   &H::list_devices);
  r.with_record("morvantel_connect_device",
                "Connect to a device. Android (default) starts scrcpy for full control; iOS starts a view-only "
                "AirPlay receiver (screenshots work, input tools do not).",
                &H::connect_device);
  r.without_record("morvantel_disconnect_device", "Disconnect from the current device (Android or iOS)",
                   &H::disconnect_device);
  r.screenshot("morvantel_take_screenshot",
               "Take a screenshot of the connected device (Android or iOS). Returns a PNG image.",
               &H::take_screenshot);
  r.with_record("morvantel_press_button",
                "Press a device button (home, back, recents, power, volume_up, volume_down)", &H::press_button);
  r.with_record("morvantel_send_text", "Type text on the connected device", &H::send_text);
  r.with_record("morvantel_unicode_text",
                "Type text on iOS with an explicit delivery method. 'clipboard' (default) puts the text on the "
                "device pasteboard and presses Cmd+V; 'kestrova' types it through the Kestrova keyboard app, which "
                "must be installed and active. Only non-ASCII text needs a method - ASCII is typed either way. "
                "Reports the route actually used, including when the requested one was unavailable and a fallback "
                "ran. Use morvantel_send_text when the app's configured default is fine, and for Android.",
                &H::unicode_text);
  r.with_record("morvantel_tap",
                "Tap at normalized coordinates (0.0-1.0) - one down+up in a single step. Use this for ordinary "
                "taps; use send_touch only for drags and long-presses.",
                &H::tap);
  r.with_record("morvantel_longtap",
                "Long-press at normalized coordinates (0.0-1.0): touch down, hold, then up. duration_ms sets the "
                "hold time (default 800, clamped to 100-10000).",
                &H::longtap);
  r.with_record("morvantel_send_touch", "Send a touch event (down/up/move) at normalized coordinates (0.0-1.0)",
                &H::send_touch);
  r.with_record("morvantel_send_scroll", "Send a scroll event at normalized coordinates", &H::send_scroll);
  r.with_record("morvantel_wifi_enable", "Enable WiFi debugging on a USB-connected device and connect wirelessly",
                &H::wifi_enable);
  r.with_record("morvantel_wifi_connect", "Connect to a device over WiFi by IP address", &H::wifi_connect);
  r.with_record("morvantel_wifi_disconnect", "Disconnect a WiFi-connected device", &H::wifi_disconnect);
  r.with_record("morvantel_get_device_ip", "Get the WiFi IP address of a USB-connected device", &H::get_device_ip);
  r.with_record("morvantel_shell", "Run an adb shell command on the connected device and return its output",
                &H::shell);
  r.with_record("morvantel_swipe",
                "Perform a swipe gesture from one point to another at normalized coordinates (0.0-1.0)", &H::swipe);
  r.with_record("morvantel_open_url",
                "Open a URL on the device. By default targets Chrome (com.android.chrome) so links open in a real "
                "browser; set use_system_handler true for the previous default-handler behavior.",
                &H::open_url);
  r.with_record("morvantel_launch_app", "Launch an app by package name", &H::launch_app);
  r.without_record("morvantel_get_ui_tree",
                   "Get the UI accessibility tree of the current screen. Returns a hierarchical text representation "
                   "of all UI elements with their properties and normalized coordinates (0.0-1.0). Use this to "
                   "understand the screen layout before interacting. Coordinates can be used directly with "
                   "morvantel_send_touch.",
                   &H::get_ui_tree);
  r.with_record("morvantel_find_on_screen",
                "Search for UI elements on screen by text, content description, resource ID, or class name. Returns "
                "matching elements with normalized coordinates ready to use with morvantel_send_touch. Much more "
                "reliable than screenshot-based element discovery.",
                &H::find_on_screen);
  r.with_record("morvantel_macro_record",
                "Start recording a macro. All subsequent actions (touch, text, scroll, button presses) will be "
                "recorded with timing until you call morvantel_macro_stop.",
                &H::macro_record);
  // Registered without a record: it stops whichever recording is active, so it needs no macro
  // name.
  r.without_record("morvantel_macro_stop", "Stop recording and save the current macro", &H::macro_stop);
  r.with_record("morvantel_macro_play",
                "Play a recorded macro by name. Replays all recorded actions with original timing.", &H::macro_play);
  r.without_record("morvantel_macro_list", "List all recorded macros", &H::macro_list);
  r.without_record("morvantel_rotate_device", "Rotate the device screen orientation", &H::rotate_device);
  r.with_record("morvantel_macro_delete", "Delete a recorded macro", &H::macro_delete);
  return router;
}

}  // namespace ombrisk::mcp
