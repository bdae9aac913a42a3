// The server's ways back into the running application: the frame-request table and six
// optional callbacks. Copies share the same table and the same callbacks.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

#include "ombrisk/core/scrcpy.hpp"
#include "platform/rt/async_locked.hpp"
#include "platform/rt/locked.hpp"
#include "platform/rt/oneshot.hpp"

namespace ombrisk::ios {
class HidBridge;     // an authenticated BLE-HID bridge
class TunnelHandle;  // a device's running USB tunnel
}  // namespace ombrisk::ios

namespace ombrisk::mcp {

namespace rt = platform::rt;

// A shared, thread-safe function object; null when the application gave none.
template <class Signature>
using HostCallback = std::shared_ptr<const std::function<Signature>>;

template <class Signature, class F>
HostCallback<Signature> host_callback(F&& f) {
  return std::make_shared<const std::function<Signature>>(std::forward<F>(f));
}

// The window's answer to a frame request: a Base64 PNG, or none.
using FrameReply = std::optional<std::string>;
using FrameRequestTable = rt::Locked<std::unordered_map<std::uint64_t, rt::OneshotSender<FrameReply>>>;

struct FrameRequests {
  std::shared_ptr<FrameRequestTable> pending = std::make_shared<FrameRequestTable>();
  HostCallback<void(std::uint64_t)> emit_mcp_frame_request;
};

// Hands `reply` to the request waiting under `id` and removes it; an unknown id (never issued,
// answered already, timed out) is ignored.
void complete_frame_request(FrameRequestTable& requests, std::uint64_t id, FrameReply reply);

inline constexpr std::chrono::milliseconds FRAME_REQUEST_TIMEOUT{3000};

// Asks the window for its frame under a fresh id and waits up to `limit` for the reply. None when the
// window has no frame, no hook is set, or the time runs out (the entry is withdrawn then).
rt::Task<FrameReply> request_frame(FrameRequests requests, std::chrono::milliseconds limit = FRAME_REQUEST_TIMEOUT);

// A copy of the application's current Android session.
struct HostAndroidSession {
  std::string serial;
  core::SharedControlSocket control;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// A copy of the application's current iOS session.
struct HostIosSession {
  std::string udid;
  std::optional<rt::Shared<ios::HidBridge>> hid;
  std::shared_ptr<ios::TunnelHandle> tunnel;  // null: no tunnel
};

struct HostBridge {
  FrameRequests frame_requests;
  HostCallback<void(const std::string& udid)> emit_mcp_connect_ios;
  HostCallback<std::optional<HostIosSession>()> current_ios_session;
  HostCallback<void(const std::string& serial)> emit_mcp_connect_android;
  HostCallback<std::optional<HostAndroidSession>()> current_android_session;
  HostCallback<bool()> default_text_method;  // false: clipboard, true: Kestrova keyboard
};

}  // namespace ombrisk::mcp
