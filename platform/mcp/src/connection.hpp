// One HTTP connection to the MCP endpoint, served on a strand of its own.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>

#include "platform/mcp/jsonrpc.hpp"
#include "platform/mcp/session.hpp"
#include "platform/rt/asio.hpp"

namespace platform::mcp {

class StreamableHttpService;

class Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(boost::asio::ip::tcp::socket socket, std::shared_ptr<StreamableHttpService> service);

  rt::Task<void> run();
  boost::asio::any_io_executor stream_executor() { return stream_.get_executor(); }
  // Any thread: finish what is in progress, then close.
  void stop();

 private:
  using Request = boost::beast::http::request<boost::beast::http::string_body>;
  using Status = boost::beast::http::status;
  enum class After { keep_open, close };

  rt::Task<After> handle(Request& request);
  rt::Task<After> handle_post(Request& request);
  rt::Task<After> handle_get(Request& request);
  rt::Task<After> handle_delete(Request& request);

  // Answers one JSON-RPC request as an event stream.
  rt::Task<After> stream_reply(Request& http_request, std::shared_ptr<Session> session,
                               mcp::Request rpc_request, bool new_session);

  rt::Task<After> send(Request& request, Status status, std::string body, std::string_view content_type);
  rt::Task<After> send_error(Request& request, Status status, const RpcError& error, const RequestId& id);
  rt::Task<After> send_empty(Request& request, Status status);
  rt::Task<void> refuse_and_drain(Status status, const RpcError& error);

  // Session named by the request's Mcp-Session-Id; answers the refusal itself when there is none.
  rt::Task<std::shared_ptr<Session>> session_of(Request& request, After& after);
  // Refuses an MCP-Protocol-Version this server does not speak.
  rt::Task<bool> protocol_version_ok(Request& request, After& after);

  // Writes the head of an event stream; the body follows piece by piece.
  rt::Task<bool> open_stream(const Request& request, std::string session_id);
  rt::Task<bool> write_piece(std::string_view text);
  // Waits for `keep_alive` or an earlier wake-up (reply ready, stop, peer gone).
  rt::Task<void> sleep(std::chrono::milliseconds duration);
  rt::Task<void> watch_peer();

  boost::beast::tcp_stream stream_;
  boost::beast::flat_buffer buffer_;
  std::shared_ptr<StreamableHttpService> service_;
  boost::asio::steady_timer wake_;
  bool chunked_ = false;
  bool stopping_ = false;
  bool peer_gone_ = false;
  bool stream_ended_ = false;
  std::uint64_t reply_seq_ = 0;
};

}  // namespace platform::mcp
