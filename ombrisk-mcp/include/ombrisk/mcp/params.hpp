// The parameter records of the tools that take arguments, in declaration order.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "ombrisk/mcp/param_record.hpp"

namespace ombrisk::mcp {

namespace text {
inline constexpr std::string_view x = "X position (0.0 to 1.0)";
inline constexpr std::string_view y = "Y position (0.0 to 1.0)";
// Used by both TextParams and UnicodeTextParams, whose enter fields both declare the fallback
// true.
inline constexpr std::string_view enter =
    "Press Enter after typing (default true - in chat apps Enter sends the message, which is the ordinary task; "
    "pass false to only put the text in the field)";
}  // namespace text

// serial has neither a fallback nor an optional type, so it is published as required; platform has
// the fallback "android", so the schema lists it with "default": "android" and outside required.
struct ConnectParams {
  std::string serial;
  std::string platform;
  // Built on the first call by a function-local static and then reused: decode_params<R> and
  // record_input_schema<R> both read it, so decoder and schema come from this one declaration.
  static const auto& fields() {
    // The first argument becomes both the record's name and the schema's "title".
    static const auto r = params_record(
        "ConnectParams",
        param("serial", &ConnectParams::serial,
              "Device identifier from morvantel_list_devices (adb serial for Android, UDID for iOS)"),
        param("platform", &ConnectParams::platform, "android", "Device platform: 'android' (default) or 'ios'."));
    return r;
  }
};

// The accepted button names are listed only in the description; the published schema carries no
// enum.
struct ButtonParams {
  std::string button;
  static const auto& fields() {
    static const auto r = params_record(
        "ButtonParams",
        param("button", &ButtonParams::button, "Button: home, back, recents, power, volume_up, volume_down"));
    return r;
  }
};

struct TextParams {
  std::string text;
  // Kept equal to the true fallback declared below, so a record built directly and one decoded
  // without "enter" agree.
  bool enter = true;
  static const auto& fields() {
    static const auto r = params_record("TextParams", param("text", &TextParams::text, "Text to type on the device"),
                                        param("enter", &TextParams::enter, true, text::enter));
    return r;
  }
};

// method is declared with param_null_default: published as ["string", "null"] with "default": null
// and left out of required, while text stays required.
struct UnicodeTextParams {
  std::string text;
  std::optional<std::string> method;
  bool enter = true;
  static const auto& fields() {
    static const auto r = params_record(
        "UnicodeTextParams",
        param("text", &UnicodeTextParams::text, "Text to type - any Unicode, including Chinese, emoji and newlines"),
        param_null_default(
            "method", &UnicodeTextParams::method,
            "How to deliver non-ASCII text on iOS. Left out, the app's own setting decides. 'clipboard' replaces the "
            "device clipboard and presses Cmd+V: it needs nothing installed but may show the system Allow-Paste "
            "alert, which someone has to tap. 'kestrova' types through the Kestrova keyboard app: no alerts and the "
            "clipboard is untouched, but that keyboard has to be active on the phone - when the phone's keyboard "
            "reads \"Kestrova\", the user has it installed, so use this. Ignored on Android, which types any text "
            "directly."),
        param("enter", &UnicodeTextParams::enter, true, text::enter));
    return r;
  }
};

// None of the three has a fallback, so all are required; action is any string here, with down, up
// and move named only in the description.
struct TouchParams {
  std::string action;
  double x = 0;
  double y = 0;
  static const auto& fields() {
    static const auto r = params_record("TouchParams",
                                        param("action", &TouchParams::action, "Touch action: down, up, move"),
                                        param("x", &TouchParams::x, text::x), param("y", &TouchParams::y, text::y));
    return r;
  }
};

// Both coordinates are required doubles, published as "number" with format "double".
struct TapParams {
  double x = 0;
  double y = 0;
  static const auto& fields() {
    static const auto r =
        params_record("TapParams", param("x", &TapParams::x, text::x), param("y", &TapParams::y, text::y));
    return r;
  }
};

struct LongTapParams {
  double x = 0;
  double y = 0;
  // A plain param on an optional: published as nullable integer with format uint64 and minimum 0,
  // but with no "default" key; the 800 and the 100-10000 clamp appear only in the description.
  std::optional<std::uint64_t> duration_ms;
  static const auto& fields() {
    static const auto r =
        params_record("LongTapParams", param("x", &LongTapParams::x, text::x), param("y", &LongTapParams::y, text::y),
                      param("duration_ms", &LongTapParams::duration_ms,
                            "Press duration in milliseconds (default 800, clamped to 100-10000)"));
    return r;
  }
};

// All four fields are required; dx and dy carry no bounds in the schema, the -1.0 to 1.0 range
// being text only.
struct ScrollParams {
  double x = 0;
  double y = 0;
  double dx = 0;
  double dy = 0;
  static const auto& fields() {
    static const auto r = params_record(
        "ScrollParams", param("x", &ScrollParams::x, text::x), param("y", &ScrollParams::y, text::y),
        param("dx", &ScrollParams::dx, "Horizontal scroll amount (-1.0 to 1.0)"),
        param("dy", &ScrollParams::dy, "Vertical scroll amount (-1.0 to 1.0, negative = scroll down)"));
    return r;
  }
};

struct WifiEnableParams {
  std::string serial;
  static const auto& fields() {
    static const auto r = params_record(
        "WifiEnableParams",
        param("serial", &WifiEnableParams::serial, "Device serial number to enable WiFi debugging on"));
    return r;
  }
};

struct AddressParams {
  std::string address;
  static const auto& fields() {
    static const auto r = params_record(
        "AddressParams",
        param("address", &AddressParams::address, "Device address in ip:port format (e.g. 192.168.1.100:5555)"));
    return r;
  }
};

// Same shape as WifiEnableParams but with its own title and description, so each tool publishes
// distinct wording.
struct SerialParams {
  std::string serial;
  static const auto& fields() {
    static const auto r =
        params_record("SerialParams", param("serial", &SerialParams::serial, "Device serial number"));
    return r;
  }
};

struct ShellParams {
  std::string command;
  static const auto& fields() {
    static const auto r =
        params_record("ShellParams", param("command", &ShellParams::command, "Shell command to run on the device"));
    return r;
  }
};

// The four coordinates are required; duration_ms is optional with no published default.
struct SwipeParams {
  double from_x = 0;
  double from_y = 0;
  double to_x = 0;
  double to_y = 0;
  std::optional<std::uint64_t> duration_ms;
  static const auto& fields() {
    static const auto r = params_record(
        "SwipeParams", param("from_x", &SwipeParams::from_x, "Start X position (0.0 to 1.0)"),
        param("from_y", &SwipeParams::from_y, "Start Y position (0.0 to 1.0)"),
        param("to_x", &SwipeParams::to_x, "End X position (0.0 to 1.0)"),
        param("to_y", &SwipeParams::to_y, "End Y position (0.0 to 1.0)"),
        param("duration_ms", &SwipeParams::duration_ms, "Duration in milliseconds (default 300)"));
    return r;
  }
};

// url is required; browser_package is published with "default": null; use_system_handler has the
// fallback false, published as "default": false and left out of required.
struct OpenUrlParams {
  std::string url;
  std::optional<std::string> browser_package;
  bool use_system_handler = false;
  static const auto& fields() {
    static const auto r = params_record(
        "OpenUrlParams", param("url", &OpenUrlParams::url, "URL to open"),
        param_null_default("browser_package", &OpenUrlParams::browser_package,
                           "Browser app package (default com.android.chrome). Ignored when use_system_handler is "
                           "true."),
        param("use_system_handler", &OpenUrlParams::use_system_handler, false,
              "If true, use the system default URL handler (for example the Google app for Google Search links). "
              "If false, opens in browser_package (Chrome by default)."));
    return r;
  }
};

struct LaunchAppParams {
  std::string package;
  static const auto& fields() {
    static const auto r = params_record(
        "LaunchAppParams", param("package", &LaunchAppParams::package, "Package name (e.g. com.android.chrome)"));
    return r;
  }
};

// Every field is std::optional, so the schema's required list is empty, and absent or null
// arguments decode to a record with all five fields empty.
struct FindOnScreenParams {
  std::optional<std::string> text;
  std::optional<std::string> content_desc;
  std::optional<std::string> resource_id;
  std::optional<std::string> class_name;
  std::optional<bool> clickable_only;
  static const auto& fields() {
    static const auto r = params_record(
        "FindOnScreenParams",
        param("text", &FindOnScreenParams::text, "Search by text content (case-insensitive substring match)"),
        param("content_desc", &FindOnScreenParams::content_desc,
              "Search by content description (case-insensitive substring match)"),
        param("resource_id", &FindOnScreenParams::resource_id,
              "Search by resource ID (case-insensitive substring match)"),
        param("class_name", &FindOnScreenParams::class_name,
              "Search by class name, e.g. 'Button', 'EditText', 'TextView'"),
        param("clickable_only", &FindOnScreenParams::clickable_only, "Only return clickable elements"));
    return r;
  }
};

struct MacroNameParams {
  std::string name;
  static const auto& fields() {
    static const auto r = params_record("MacroNameParams", param("name", &MacroNameParams::name, "Name of the macro"));
    return r;
  }
};

// repeat is published as nullable integer with format uint32 and minimum 0; the default of 1
// appears only in the description.
struct MacroPlayParams {
  std::string name;
  std::optional<std::uint32_t> repeat;
  static const auto& fields() {
    static const auto r =
        params_record("MacroPlayParams", param("name", &MacroPlayParams::name, "Name of the macro to play"),
                      param("repeat", &MacroPlayParams::repeat, "Number of times to repeat (default: 1)"));
    return r;
  }
};

}  // namespace ombrisk::mcp
