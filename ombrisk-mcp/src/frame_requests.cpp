/*
 * Pairs frame requests sent to the host with their replies. request_frame files a oneshot sender
 * under a fresh id in the shared table, emits that id, and waits up to a time limit.
 * complete_frame_request takes the sender for that id out of the table and sends the reply. Either
 * side removes the entry, so a reply arriving after a timeout finds nothing and is dropped.
 */
#include "ombrisk/mcp/host_bridge.hpp"

#include <atomic>

#include "platform/rt/timeout.hpp"

namespace ombrisk::mcp {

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

namespace {
std::atomic<std::uint64_t> next_request_id{1};
}

rt::Task<FrameReply> request_frame(FrameRequests requests, std::chrono::milliseconds limit) {
  // With no emitter installed, the call answers nullopt at once and files nothing.
  if (!requests.emit_mcp_frame_request || !*requests.emit_mcp_frame_request) co_return std::nullopt;
  const std::uint64_t id = next_request_id.fetch_add(1);
  auto channel = rt::oneshot<FrameReply>();
  auto receiver = std::move(channel.second);
  requests.pending->with([&](auto& table) { table.emplace(id, std::move(channel.first)); });
  (*requests.emit_mcp_frame_request)(id);

  auto wait = receiver.receive();
  auto reply = co_await rt::with_timeout(limit, std::move(wait));
  // Removes the entry after a timeout; after a delivered reply it is already gone.
  requests.pending->with([&](auto& table) { table.erase(id); });
  if (!reply || !*reply) co_return std::nullopt;
  co_return std::move(**reply);
}

}  // namespace ombrisk::mcp
