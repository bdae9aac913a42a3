// The one shared state of the running application: independent slots, each shared by reference
// count and each behind its own lock, so a long operation on one slot holds that slot only.
// Never hold two slot locks at once.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

#include "platform/rt/async_locked.hpp"
#include "platform/rt/cancellation.hpp"
#include "platform/rt/locked.hpp"
#include "platform/rt/oneshot.hpp"
#include "platform/rt/stop_signal.hpp"

namespace morvantel {

namespace rt = platform::rt;

inline constexpr std::uint16_t MCP_DEFAULT_PORT = 7070;

// The mirroring session of an Android phone; the Android session module fills in the rest.
struct AndroidSession {
  std::string serial;
  rt::StopHandle stop = rt::make_stop();  // the session's stream tasks wait on it
};

// The mirroring session of an iPhone; the iOS session layer fills in the rest.
struct IosSession {
  std::string udid;
  rt::StopHandle stop = rt::make_stop();
};

// The client of the keyboard app on the iPhone; the iOS session layer fills in the rest.
struct KestrovaClient {
  std::string host;
  std::uint16_t port = 0;
};

struct McpServerSlot {
  std::optional<rt::CancellationToken> stop;  // present while a server runs
  std::uint16_t port = MCP_DEFAULT_PORT;       // the port it was last started on
};

// A USB port forward to the keyboard app: its stop handle and the local port.
using KestrovaForward = std::pair<rt::StopHandle, std::uint16_t>;

// MCP frame requests waiting for the page's picture, by request id. The value is a Base64 PNG,
// or none when the page has no picture to give.
using FrameReply = std::optional<std::string>;
using FrameRequestTable = rt::Locked<std::unordered_map<std::uint64_t, rt::OneshotSender<FrameReply>>>;

struct PendingFrameRequests {
  std::shared_ptr<FrameRequestTable> requests = std::make_shared<FrameRequestTable>();
  // Called with each new request id; only the MCP server's copy of the record has one.
  std::optional<std::shared_ptr<std::function<void(std::uint64_t)>>> hook;
};

template <class T>
using PlainSlot = std::shared_ptr<rt::Locked<T>>;

struct AppState {
  rt::Shared<std::optional<AndroidSession>> android_session;
  rt::Shared<std::optional<IosSession>> ios_session;
  rt::Shared<McpServerSlot> mcp_server;
  PlainSlot<std::optional<KestrovaClient>> kestrova_client;
  PlainSlot<std::optional<KestrovaForward>> kestrova_forward;
  PendingFrameRequests pending_frame_requests;
  PlainSlot<bool> unicode_text_default;  // false: clipboard route, true: Kestrova route
};

AppState new_app_state();

// Hands `reply` to the request waiting under `id` and removes it; an unknown id is ignored.
void complete_frame_request(FrameRequestTable& requests, std::uint64_t id, FrameReply reply);

}  // namespace morvantel
