// What initialize answers: tools only, and the instructions for agents.
#pragma once

#include <string_view>

#include "platform/mcp/protocol.hpp"

namespace ombrisk::mcp {

// Sent to clients in the initialize answer. Every tool name quoted here must match a name
// registered in build_tool_router, because this text is not generated from the router.
inline constexpr std::string_view MCP_SERVER_INSTRUCTIONS =
    "Android and iOS device control server. Use morvantel_list_devices to find devices (lines are prefixed "
    "'android:' or 'ios:'), morvantel_connect_device to establish a session (set platform: 'ios' for iOS devices), "
    "then control devices with morvantel_press_button, morvantel_send_text, morvantel_send_touch, "
    "morvantel_send_scroll, and morvantel_take_screenshot. On iOS, non-ASCII text (e.g. Chinese) is delivered either "
    "through the device clipboard or through the Kestrova keyboard, whichever the app is configured for; "
    "morvantel_unicode_text picks one explicitly. Use morvantel_get_ui_tree and morvantel_find_on_screen for "
    "reliable UI element discovery on Android. Use morvantel_macro_record/morvantel_macro_stop/morvantel_macro_play "
    "for automation recording and playback.";

platform::mcp::ServerInfo server_info();

}  // namespace ombrisk::mcp
