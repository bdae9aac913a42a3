/*
 * Creates the application state with every slot empty: no sessions, an MCP slot on its default
 * port, no Kestrova client or forward, and no pending frame requests.
 */
#include "state.hpp"

namespace morvantel {

AppState new_app_state() {
  return {
      .android_session = rt::make_shared_locked<std::optional<AndroidSession>>(),
      .ios_session = rt::make_shared_locked<std::optional<IosSession>>(),
      .mcp_server = rt::make_shared_locked<McpServerSlot>(),
      .kestrova_client = std::make_shared<rt::Locked<std::optional<ombrisk::ios::KestrovaClient>>>(),
      .kestrova_forward = std::make_shared<rt::Locked<std::optional<KestrovaForward>>>(),
      .pending_frame_requests = {},
      .unicode_text_default = std::make_shared<rt::Locked<bool>>(false),
  };
}

}  // namespace morvantel
