// One MCP session: the protocol's answers for one client, and its requests in flight.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <boost/asio/any_io_executor.hpp>

#include "platform/mcp/jsonrpc.hpp"
#include "platform/mcp/protocol.hpp"
#include "platform/mcp/tool_router.hpp"

namespace platform::mcp {

// What one session serves. The transport makes one per MCP session through a factory.
class ServerHandler {
 public:
  virtual ~ServerHandler() = default;
  virtual ServerInfo server_info() const = 0;
  virtual const ToolRouter& tool_router() const = 0;
};

using ServerFactory = std::function<std::shared_ptr<ServerHandler>()>;

// The encoded answer to one request; nothing when the client cancelled the request, which
// the protocol answers with silence.
using Reply = std::optional<std::string>;

class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(std::string id, std::shared_ptr<ServerHandler> handler);
  ~Session();

  const std::string& id() const { return id_; }
  // The version agreed at initialize.
  std::string protocol_version() const;

  // Starts answering `request` on a task of its own on `executor`; `done` runs there once.
  // `executor` must be a strand (or otherwise serialise its handlers).
  void answer(Request request, boost::asio::any_io_executor executor, std::function<void(Reply)> done);

  void on_notification(const Notification& notification);

  // Ends the session: requests in flight are cancelled and answered with an error, the
  // event stream attached to it is told to close. Safe from any thread; idempotent.
  void close();
  bool closed() const;

  // The session's own event stream (GET). One at a time; `on_close` is called when the
  // session ends. Returns false when one is already attached or the session has ended.
  bool attach_stream(std::function<void()> on_close);
  void detach_stream();

  std::size_t requests_in_flight() const;

 private:
  struct InFlight;

  // Every request but tools/call: the result as JSON text, or the error.
  std::optional<std::string> answer_at_once(const Request& request, RpcError& error);
  void cancel_request(const RequestId& id);
  void forget(const std::string& key, const std::shared_ptr<InFlight>& flight);

  const std::string id_;
  const std::shared_ptr<ServerHandler> handler_;

  mutable std::mutex mutex_;
  bool closed_ = false;
  std::string protocol_version_;
  std::optional<Value> client_info_;
  std::unordered_multimap<std::string, std::shared_ptr<InFlight>> in_flight_;
  std::function<void()> stream_on_close_;
  bool stream_attached_ = false;
};

// Session ids: 128 random bits from the system's CSPRNG, written as a UUID (version 4).
std::string new_session_id();

}  // namespace platform::mcp
