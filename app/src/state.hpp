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

#include "ombrisk/core/scrcpy.hpp"
#include "ombrisk/ios/kestrova_client.hpp"
#include "ombrisk/mcp/config.hpp"
#include "platform/rt/async_locked.hpp"
#include "platform/rt/cancellation.hpp"
#include "platform/rt/locked.hpp"
#include "platform/rt/oneshot.hpp"
#include "platform/rt/stop_signal.hpp"

namespace morvantel {

namespace rt = platform::rt;

class AudioPlayer;  // audio/audio_player.hpp

struct ScreenSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// The mirroring session of an Android phone. Its tasks hold their own shares of `stop` (and of the
// player); the session is recognised by the identity of `stop`.
struct AndroidSession {
  std::string serial;
  ombrisk::core::SharedControlSocket control{};
  rt::StopHandle stop = rt::make_stop();
  std::optional<std::shared_ptr<AudioPlayer>> audio{};  // present exactly when audio is on
  ScreenSize size{};
};

// The mirroring session of an iPhone; the iOS session layer fills in the rest.
struct IosSession {
  std::string udid;
  rt::StopHandle stop = rt::make_stop();
};

using ombrisk::mcp::MCP_DEFAULT_PORT;

struct McpServerSlot {
  std::optional<rt::CancellationToken> stop;  // present from a start until the next stop
  std::uint16_t port = MCP_DEFAULT_PORT;       // the port of the last effective start
};

// A USB port forward to the keyboard app: its stop handle and the local port.
using KestrovaForward = std::pair<rt::StopHandle, std::uint16_t>;

using ombrisk::mcp::FrameReply;
using ombrisk::mcp::FrameRequests;
using ombrisk::mcp::FrameRequestTable;

template <class T>
using PlainSlot = std::shared_ptr<rt::Locked<T>>;

struct AppState {
  rt::Shared<std::optional<AndroidSession>> android_session;
  rt::Shared<std::optional<IosSession>> ios_session;
  rt::Shared<McpServerSlot> mcp_server;
  ombrisk::mcp::KestrovaSlot kestrova_client;  // shared with the MCP server as it is
  PlainSlot<std::optional<KestrovaForward>> kestrova_forward;
  FrameRequests pending_frame_requests;  // its hook is unset here; each MCP server's copy has one
  PlainSlot<bool> unicode_text_default;  // false: clipboard route, true: Kestrova route
};

AppState new_app_state();

}  // namespace morvantel
