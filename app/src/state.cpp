#include "state.hpp"

namespace morvantel {

AppState new_app_state() {
  return {
      .android_session = rt::make_shared_locked<std::optional<AndroidSession>>(),
      .ios_session = rt::make_shared_locked<std::optional<IosSession>>(),
      .mcp_server = rt::make_shared_locked<McpServerSlot>(),
      .kestrova_client = std::make_shared<rt::Locked<std::optional<KestrovaClient>>>(),
      .kestrova_forward = std::make_shared<rt::Locked<std::optional<KestrovaForward>>>(),
      .pending_frame_requests = {},
      .unicode_text_default = std::make_shared<rt::Locked<bool>>(false),
  };
}

void complete_frame_request(FrameRequestTable& requests, std::uint64_t id, FrameReply reply) {
  auto sender = requests.with([&](auto& table) -> std::optional<rt::OneshotSender<FrameReply>> {
    auto it = table.find(id);
    if (it == table.end()) return std::nullopt;
    auto taken = std::move(it->second);
    table.erase(it);
    return taken;
  });
  // Sent outside the table's lock: waking the waiter must not run under it.
  if (sender) sender->send(std::move(reply));
}

}  // namespace morvantel
