/*
 * Gives the MCP server read access to the running sessions and the text-method setting, and lets
 * it send events to the page, all as a HostBridge of callbacks. The session readers use try_lock,
 * so a slot held elsewhere reads the same as an empty one. Each callback captures app by value and
 * fetches AppState again on every call.
 */
#include "mcp/host_callbacks.hpp"

#include <nlohmann/json.hpp>

namespace morvantel {

namespace mcp = ombrisk::mcp;

std::optional<mcp::HostAndroidSession> current_android_session(const AppState& state) {
  auto slot = state.android_session->try_lock();
  // A busy lock and an empty slot both give nullopt; *slot is the optional session record.
  if (!slot || !**slot) return std::nullopt;  // busy counts as no session
  const AndroidSession& session = ***slot;
  return mcp::HostAndroidSession{
      .serial = session.serial,
      .control = session.control,
      .width = session.size.width,
      .height = session.size.height,
  };
}

std::optional<mcp::HostIosSession> current_ios_session(const AppState& state) {
  auto slot = state.ios_session->try_lock();
  if (!slot || !**slot) return std::nullopt;
  const IosSession& session = ***slot;
  // hid and tunnel are always left empty, because the session record carries no handles for them.
  return mcp::HostIosSession{.udid = session.udid, .hid = std::nullopt, .tunnel = nullptr};
}

bool default_text_method(const AppState& state) { return state.unicode_text_default->get(); }

namespace {

void emit_connect(const platform::shell::App& app, const char* platform_name, const std::string& serial) {
  nlohmann::ordered_json payload{{"platform", platform_name}, {"serial", serial}};
  // A failing emit is swallowed, so a connect that does not reach the page shows only through the
  // server's polling.
  try {
    app.emit("mcp-connect-device", payload);
  } catch (const std::exception&) {
    // A page that cannot be reached just does not connect; the server's polling sees it.
  }
}

}  // namespace

mcp::HostBridge make_host_bridge(const platform::shell::App& app) {
  const AppState& state = app.state<AppState>();
  // A copy of the pending requests gets an emit hook that sends the request id to the page as a
  // bare JSON number.
  mcp::FrameRequests frames = state.pending_frame_requests;
  frames.emit_mcp_frame_request = mcp::host_callback<void(std::uint64_t)>([app](std::uint64_t id) {
    try {
      app.emit("mcp-frame-request", nlohmann::ordered_json(id));
    } catch (const std::exception&) {
    }
  });
  return mcp::HostBridge{
      .frame_requests = std::move(frames),
      .emit_mcp_connect_ios = mcp::host_callback<void(const std::string&)>(
          [app](const std::string& udid) { emit_connect(app, "ios", udid); }),
      .current_ios_session = mcp::host_callback<std::optional<mcp::HostIosSession>()>(
          [app] { return current_ios_session(app.state<AppState>()); }),
      .emit_mcp_connect_android = mcp::host_callback<void(const std::string&)>(
          [app](const std::string& serial) { emit_connect(app, "android", serial); }),
      .current_android_session = mcp::host_callback<std::optional<mcp::HostAndroidSession>()>(
          [app] { return current_android_session(app.state<AppState>()); }),
      .default_text_method = mcp::host_callback<bool()>([app] { return default_text_method(app.state<AppState>()); }),
  };
}

}  // namespace morvantel
