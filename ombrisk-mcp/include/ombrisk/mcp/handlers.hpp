// The bodies behind the catalogue's tools, one member per tool. The catalogue decodes a call's
// arguments and then runs the member; an empty member answers that the tool is not available
// in this build. Bodies are added in handler_table.cpp, never in the catalogue.
#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <string>

#include "ombrisk/mcp/params.hpp"
#include "platform/rt/asio.hpp"

namespace ombrisk::mcp {

class McpServer;

// A tool's answer is one text.
template <class P>
using ToolBody = std::function<platform::rt::Task<std::string>(McpServer&, P)>;
using PlainToolBody = std::function<platform::rt::Task<std::string>(McpServer&)>;
// A PNG as Base64 text, or the failure text (answered as an internal error).
using ScreenshotBody = std::function<platform::rt::Task<std::expected<std::string, std::string>>(McpServer&)>;

struct ToolHandlers {
  PlainToolBody list_devices;
  ToolBody<ConnectParams> connect_device;
  PlainToolBody disconnect_device;
  ScreenshotBody take_screenshot;
  ToolBody<ButtonParams> press_button;
  ToolBody<TextParams> send_text;
  ToolBody<UnicodeTextParams> unicode_text;
  ToolBody<TapParams> tap;
  ToolBody<LongTapParams> longtap;
  ToolBody<TouchParams> send_touch;
  ToolBody<ScrollParams> send_scroll;
  ToolBody<WifiEnableParams> wifi_enable;
  ToolBody<AddressParams> wifi_connect;
  ToolBody<AddressParams> wifi_disconnect;
  ToolBody<SerialParams> get_device_ip;
  ToolBody<ShellParams> shell;
  ToolBody<SwipeParams> swipe;
  ToolBody<OpenUrlParams> open_url;
  ToolBody<LaunchAppParams> launch_app;
  PlainToolBody get_ui_tree;
  ToolBody<FindOnScreenParams> find_on_screen;
  ToolBody<MacroNameParams> macro_record;
  PlainToolBody macro_stop;
  ToolBody<MacroPlayParams> macro_play;
  PlainToolBody macro_list;
  PlainToolBody rotate_device;
  ToolBody<MacroNameParams> macro_delete;
};

// The bodies of this build.
std::shared_ptr<const ToolHandlers> default_tool_handlers();

}  // namespace ombrisk::mcp
