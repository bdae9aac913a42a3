// The MCP streamable HTTP transport (protocol 2025-06-18) on a loopback listener.
//
//   POST   one JSON-RPC message; requests are answered as server-sent events, notifications
//          and responses with 202
//   GET    the session's own event stream (keep-alives only: this server sends no requests)
//   DELETE ends the session
//
// Every request must name a loopback Host with the bound port and, when it carries an Origin,
// a loopback origin (403 otherwise), so pages of other sites cannot reach the endpoint through
// DNS rebinding.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <system_error>

#include <boost/asio/ip/tcp.hpp>

#include "platform/mcp/session.hpp"
#include "platform/rt/asio.hpp"
#include "platform/rt/cancellation.hpp"

namespace platform::mcp {

struct TransportTiming {
  std::chrono::milliseconds keep_alive{15'000};          // comment line on every open event stream
  std::chrono::milliseconds retry_hint{3'000};           // "retry:" sent when an event stream opens
  std::chrono::milliseconds accept_error_pause{1'000};   // after an accept error other than a reset
  std::chrono::milliseconds refused_body_drain{1'000};   // reading what is left of a refused body
};

struct TransportSettings {
  TransportTiming timing;
  std::string endpoint = "/mcp";
  std::size_t max_body_bytes = 4 * 1024 * 1024;
  std::size_t max_header_bytes = 16 * 1024;
};

struct TransportStats {
  std::size_t sessions = 0;
  std::size_t connections = 0;
};

class StreamableHttpService;

// A bound listener: "127.0.0.1:<port>", port 0 picking a free one.
std::expected<boost::asio::ip::tcp::acceptor, std::error_code> bind_loopback(
    const boost::asio::any_io_executor& executor, std::uint16_t port);

// The MCP service: session store and request handling. Cancelling `cancel` ends every session
// (their event streams close and calls in flight are cancelled).
std::shared_ptr<StreamableHttpService> make_streamable_http_service(ServerFactory factory,
                                                                    TransportSettings settings,
                                                                    rt::CancellationToken cancel);

TransportStats stats(const StreamableHttpService& service);

// Serves HTTP on `listener` until `stop` is cancelled: then stops accepting, asks every open
// connection to finish its request and close, and returns once all have closed.
rt::Task<void> serve_until_cancelled(boost::asio::ip::tcp::acceptor listener,
                                     std::shared_ptr<StreamableHttpService> service,
                                     rt::CancellationToken stop);

}  // namespace platform::mcp
