/*
 * Serves one HTTP connection of the MCP endpoint as a coroutine: run reads requests in a loop,
 * handle checks Host, Origin and path and dispatches POST, GET and DELETE, and each handler
 * reports whether the connection stays open. Replies go out as server-sent events, either as one
 * buffered response or, when the answer takes longer than one keep-alive interval, as a chunked
 * stream written piece by piece. One timer, wake_, serves every wait: sleep waits on it and
 * cancelling it wakes the waiter early, which stop, a finished reply, a session ending and a
 * departed peer all do. stop and the stream-close callback post to the stream's executor instead
 * of touching member state from their own thread.
 */
#include "connection.hpp"

#include <array>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/http.hpp>

#include "platform/log/log.hpp"
#include "platform/mcp/http_checks.hpp"
#include "service.hpp"

namespace platform::mcp {
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = boost::beast::http;

namespace {

// Awaits yield (error, value) tuples instead of throwing, so each step checks its own error code.
constexpr auto tuple_awaitable = asio::as_tuple(asio::use_awaitable);
constexpr std::string_view session_header = "Mcp-Session-Id";
constexpr std::string_view version_header = "MCP-Protocol-Version";
// SSE comment line that clients ignore, written once per keep-alive interval on open streams.
constexpr std::string_view keep_alive_comment = ": keep-alive\n\n";
// Upper bound on the bytes refuse_and_drain reads and discards after a refusal.
constexpr std::size_t max_drained_bytes = 64 * 1024 * 1024;

// Refusals are named constants: GCC 12 may destroy a temporary inside a co_await expression
// twice, so no call below builds one there.
const RequestId no_id = nullptr;
const RpcError stopping_error{rpc_code::internal_error, "The MCP server is stopping"};
const RpcError forbidden_host{rpc_code::transport_error,
                              "Forbidden: the Host header must name this server on the loopback interface"};
const RpcError forbidden_origin{rpc_code::transport_error, "Forbidden: the Origin is not a loopback origin"};
const RpcError method_not_allowed{rpc_code::transport_error, "Method Not Allowed"};
const RpcError wrong_content_type{rpc_code::transport_error,
                                  "Unsupported Media Type: Content-Type must be application/json"};
const RpcError post_not_acceptable{rpc_code::transport_error,
                                   "Not Acceptable: Accept must list application/json and text/event-stream"};
const RpcError get_not_acceptable{rpc_code::transport_error, "Not Acceptable: Accept must list text/event-stream"};
const RpcError stopping_unavailable{rpc_code::transport_error, "Service Unavailable: the server is stopping"};
const RpcError stream_conflict{rpc_code::transport_error, "Conflict: the session already has an open event stream"};
const RpcError session_required{rpc_code::transport_error, "Bad Request: Mcp-Session-Id header is required"};
const RpcError session_unknown{rpc_code::session_not_found, "Session not found"};
const RpcError headers_too_large{rpc_code::transport_error, "Request Header Fields Too Large"};

// One SSE event of type message; the blank line that ends it terminates the event for the client.
std::string sse_event(const std::string& message) { return "event: message\ndata: " + message + "\n\n"; }

// SSE retry field in milliseconds: a 3000 ms hint gives "retry: 3000" and a blank line.
std::string retry_field(std::chrono::milliseconds hint) { return "retry: " + std::to_string(hint.count()) + "\n\n"; }

// Beast reports every parser error in one error category, so sharing the category of bad_version
// separates syntax errors from socket errors.
bool is_http_syntax_error(const beast::error_code& ec) {
  return ec.category() == http::make_error_code(http::error::bad_version).category();
}

// Comma-separated list used in the unsupported-version message.
std::string supported_versions_text() {
  std::string out;
  for (auto v : supported_protocol_versions()) {
    if (!out.empty()) out += ", ";
    out += v;
  }
  return out;
}

}  // namespace

// wake_ is built on the stream's executor, so its waits and cancels run alongside the stream's own
// operations.
Connection::Connection(asio::ip::tcp::socket socket, std::shared_ptr<StreamableHttpService> service)
    : stream_(std::move(socket)), service_(std::move(service)), wake_(stream_.get_executor()) {}

// Callable from any thread: setting the flag, cancelling the timer and cancelling the socket
// happen on the connection's executor, waking any sleep and aborting pending reads and writes. The
// posted handler holds a shared pointer so the connection stays alive until it runs.
void Connection::stop() {
  asio::post(stream_.get_executor(), [self = shared_from_this()] {
    self->stopping_ = true;
    self->wake_.cancel();
    beast::error_code ignored;
    self->stream_.socket().cancel(ignored);
  });
}

// Loops over requests until stop, a refusal, an error or a handler asks to close; on every way out
// the socket is shut down and closed and the service is told to forget the connection. self keeps
// the connection alive for the whole coroutine.
rt::Task<void> Connection::run() {
  auto self = shared_from_this();
  const auto& settings = service_->settings();
  try {
    while (!stopping_) {
      // A fresh parser per request, since a beast parser reads one message; buffer_ keeps bytes
      // already read past the previous request.
      http::request_parser<http::string_body> parser;
      parser.body_limit(settings.max_body_bytes);
      parser.header_limit(static_cast<std::uint32_t>(settings.max_header_bytes));
      auto [ec, bytes] = co_await http::async_read_header(stream_, buffer_, parser, tuple_awaitable);
      // The header is read on its own so a client waiting on Expect: 100-continue gets its interim
      // response before it sends the body.
      if (!ec && !parser.is_done()) {
        if (parser.get()[http::field::expect] == "100-continue") {
          http::response<http::empty_body> go_on{Status::continue_, parser.get().version()};
          auto [write_ec, written] = co_await http::async_write(stream_, go_on, tuple_awaitable);
          if (write_ec) break;
        }
        std::tie(ec, bytes) = co_await http::async_read(stream_, buffer_, parser, tuple_awaitable);
      }
      // An oversized body or header is answered with its status, after which the connection is
      // drained and closed.
      if (ec == http::error::body_limit) {
        const RpcError too_large{rpc_code::transport_error, "Payload Too Large: the body exceeds " +
                                                                std::to_string(settings.max_body_bytes) + " bytes"};
        co_await refuse_and_drain(Status::payload_too_large, too_large);
        break;
      }
      if (ec == http::error::header_limit) {
        co_await refuse_and_drain(Status::request_header_fields_too_large, headers_too_large);
        break;
      }
      if (ec) {
        // End of stream and partial message share the parser's category but mean the client
        // closed, so they end the connection without an answer; other parse errors get 400, and
        // socket errors close silently.
        if (is_http_syntax_error(ec) && ec != http::error::end_of_stream && ec != http::error::partial_message) {
          const RpcError bad_syntax{rpc_code::transport_error, "Bad Request: " + ec.message()};
          co_await refuse_and_drain(Status::bad_request, bad_syntax);
        }
        break;
      }
      // parser.release() yields the HTTP request; the JSON-RPC request type is written
      // mcp::Request.
      Request request = parser.release();
      const After after = co_await handle(request);
      if (after == After::close) break;
    }
  } catch (const std::exception& e) {
    // An exception ends only this connection, which is still closed and removed below.
    log::line("[mcp] ", "connection failed: {}", e.what());
  }
  beast::error_code ignored;
  stream_.socket().shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
  stream_.socket().close(ignored);
  service_->remove_connection(this);
}

// Checks run in the order Host, Origin, path, method, and the first failure answers. Host must be
// a loopback name with the service's port; a missing Origin passes, a present one must be
// loopback. Other methods get 405 with an Allow header listing the three served.
rt::Task<Connection::After> Connection::handle(Request& request) {
  if (!is_loopback_host(request[http::field::host], service_->port())) {
    co_return co_await send_error(request, Status::forbidden, forbidden_host, no_id);
  }
  const auto origin = request.find(http::field::origin);
  if (origin != request.end() && !is_loopback_origin(origin->value())) {
    co_return co_await send_error(request, Status::forbidden, forbidden_origin, no_id);
  }
  if (!is_endpoint_path(request.target(), service_->settings().endpoint)) {
    co_return co_await send_empty(request, Status::not_found);
  }
  switch (request.method()) {
    case http::verb::post: co_return co_await handle_post(request);
    case http::verb::get: co_return co_await handle_get(request);
    case http::verb::delete_: co_return co_await handle_delete(request);
    default: {
      http::response<http::string_body> res{Status::method_not_allowed, request.version()};
      res.set(http::field::allow, "GET, POST, DELETE");
      res.set(http::field::content_type, "application/json");
      res.body() = encode_error(no_id, method_not_allowed);
      // Once stopping, every answer asks the client to close.
      res.keep_alive(request.keep_alive() && !stopping_);
      res.prepare_payload();
      auto [ec, n] = co_await http::async_write(stream_, res, tuple_awaitable);
      co_return ec || !res.keep_alive() ? After::close : After::keep_open;
    }
  }
}

// Content-Type and Accept are checked before the body is decoded, and a decode failure answers 400
// with the message's id when it could be read. An initialize request without a session header
// creates the session; every other message needs an existing one. Requests are answered as events,
// while notifications and client responses get 202 with no body.
rt::Task<Connection::After> Connection::handle_post(Request& request) {
  if (!has_media_type(request[http::field::content_type], "application/json")) {
    co_return co_await send_error(request, Status::unsupported_media_type, wrong_content_type, no_id);
  }
  const auto accept = request[http::field::accept];
  if (!accepts(accept, "application/json") || !accepts(accept, "text/event-stream")) {
    co_return co_await send_error(request, Status::not_acceptable, post_not_acceptable, no_id);
  }
  auto message = decode_message(request.body());
  if (!message) {
    const DecodeFailure failure = std::move(message.error());
    co_return co_await send_error(request, Status::bad_request, failure.error, failure.id);
  }

  After after = After::keep_open;
  // The version check runs before session handling, so a bad version header is refused even on
  // initialize; after holds what the refusal decided.
  const bool version_ok = co_await protocol_version_ok(request, after);
  if (!version_ok) co_return after;

  auto* rpc = std::get_if<mcp::Request>(&*message);
  if (rpc && rpc->method == "initialize" && request.find(session_header) == request.end()) {
    auto session = service_->create_session();
    // A null session is answered as the server stopping, echoing the initialize request's id.
    if (!session) {
      co_return co_await send_error(request, Status::service_unavailable, stopping_unavailable, rpc->id);
    }
    co_return co_await stream_reply(request, std::move(session), std::move(*rpc), true);
  }

  auto session = co_await session_of(request, after);
  if (!session) co_return after;
  if (rpc) co_return co_await stream_reply(request, std::move(session), std::move(*rpc), false);
  // Response messages skip the session and get the same 202.
  if (auto* note = std::get_if<Notification>(&*message)) session->on_notification(*note);
  co_return co_await send_empty(request, Status::accepted);
}

// Starts the session's answer and waits on wake_ in keep-alive steps. If the answer arrives within
// the first interval, one response with a length carries the retry field and the event; otherwise
// headers go out, then the retry field and one keep-alive comment per interval, and the event
// follows as the last piece. An empty reply, a cancelled request, yields a stream with no event.
rt::Task<Connection::After> Connection::stream_reply(Request& http_request, std::shared_ptr<Session> session,
                                                     mcp::Request rpc_request, bool new_session) {
  struct Pending {
    Reply reply;
    bool ready = false;
  };
  auto pending = std::make_shared<Pending>();
  // reply_seq_ tags this reply, so a done callback of an earlier reply that finishes late sees
  // another sequence and does not cut this wait short.
  const std::uint64_t seq = ++reply_seq_;
  const RequestId id = rpc_request.id;
  // done runs on the stream's executor, so pending and reply_seq_ are touched there without locks.
  session->answer(std::move(rpc_request), stream_.get_executor(), [self = shared_from_this(), pending, seq](Reply r) {
    pending->reply = std::move(r);
    pending->ready = true;
    if (self->reply_seq_ == seq) self->wake_.cancel();
  });

  const auto& timing = service_->settings().timing;
  const bool keep_alive = http_request.keep_alive();
  bool streaming = false;  // headers written: the rest goes out piece by piece


  // Each pass sleeps one interval; an early wake from done or stop breaks out before anything is
  // written.
  while (!pending->ready && !stopping_) {
    co_await sleep(timing.keep_alive);
    if (pending->ready || stopping_) break;
    if (!streaming) {
      // Only a newly created session puts its id into the response headers.
      const std::string header_id = new_session ? session->id() : std::string();
      const bool opened = co_await open_stream(http_request, header_id);
      if (!opened) co_return After::close;
      streaming = true;
      const std::string retry = retry_field(timing.retry_hint);
      const bool retry_written = co_await write_piece(retry);
      if (!retry_written) co_return After::close;
    }
    const bool kept_alive = co_await write_piece(keep_alive_comment);
    if (!kept_alive) co_return After::close;
  }

  std::string event;
  // Still not ready means stopping ended the wait, so the client gets an error event with its
  // request's id; an empty reply writes no event.
  if (!pending->ready) {
    event = sse_event(encode_error(id, stopping_error));
  } else if (pending->reply) {
    event = sse_event(*pending->reply);
  }
  // An empty agreed version means the initialize failed, so the session is removed and its id
  // never appears in a header.
  if (new_session && session->protocol_version().empty()) {
    // initialize was refused: no session came of it
    service_->end_session(session->id());
    new_session = false;
  }

  if (!streaming) {
    // The whole answer as one response, e.g. the body "retry: 3000" plus a blank line followed by
    // the event.
    http::response<http::string_body> res{Status::ok, http_request.version()};
    res.set(http::field::content_type, "text/event-stream");
    res.set(http::field::cache_control, "no-cache");
    if (new_session) res.set(session_header, session->id());
    res.keep_alive(keep_alive && !stopping_);
    res.body() = retry_field(timing.retry_hint) + event;
    res.prepare_payload();
    auto [ec, n] = co_await http::async_write(stream_, res, tuple_awaitable);
    co_return ec || !res.keep_alive() ? After::close : After::keep_open;
  }
  if (!event.empty()) {
    const bool written = co_await write_piece(event);
    if (!written) co_return After::close;
  }
  // An HTTP/1.0 stream has no chunk framing, so its end is the connection closing.
  if (!chunked_) co_return After::close;
  chunked_ = false;
  // The last chunk ends the response so the connection can carry another request.
  auto [ec, n] = co_await asio::async_write(stream_, http::make_chunk_last(), tuple_awaitable);
  co_return ec || !keep_alive || stopping_ ? After::close : After::keep_open;
}

// Writes only the headers of an open-ended event stream. HTTP/1.1 gets chunked encoding and may
// keep the connection; HTTP/1.0 gets neither, so the body ends when the connection closes.
// chunked_ tells write_piece and the callers which framing is in use.
rt::Task<bool> Connection::open_stream(const Request& request, std::string session_id) {
  http::response<http::empty_body> res{Status::ok, request.version()};
  res.set(http::field::content_type, "text/event-stream");
  res.set(http::field::cache_control, "no-cache");
  if (!session_id.empty()) res.set(session_header, session_id);
  chunked_ = request.version() >= 11;
  res.chunked(chunked_);
  res.keep_alive(chunked_ && request.keep_alive());
  http::response_serializer<http::empty_body> serializer{res};
  auto [ec, n] = co_await http::async_write_header(stream_, serializer, tuple_awaitable);
  co_return !ec;
}

// Attaches a long-lived stream to the session that carries only the retry field and keep-alives
// until stop, the session's end or the peer leaving; the connection always closes afterwards.
rt::Task<Connection::After> Connection::handle_get(Request& request) {
  if (!accepts(request[http::field::accept], "text/event-stream")) {
    co_return co_await send_error(request, Status::not_acceptable, get_not_acceptable, no_id);
  }
  After after = After::keep_open;
  const bool version_ok = co_await protocol_version_ok(request, after);
  if (!version_ok) co_return after;
  auto session = co_await session_of(request, after);
  if (!session) co_return after;

  // Cleared before attaching so only this stream's close callback can set it.
  stream_ended_ = false;
  auto executor = stream_.get_executor();
  // The session may call on_close from any thread, so the callback posts to the executor, and it
  // holds only a weak pointer so the session does not keep a finished connection alive.
  const bool attached = session->attach_stream([weak = weak_from_this(), executor] {
    asio::post(executor, [weak] {
      if (auto self = weak.lock()) {
        self->stream_ended_ = true;
        self->wake_.cancel();
      }
    });
  });
  // A second GET for a session that already has an open stream gets 409.
  if (!attached) {
    co_return co_await send_error(request, Status::conflict, stream_conflict, no_id);
  }

  const auto& timing = service_->settings().timing;
  const std::string retry = retry_field(timing.retry_hint);
  const std::string no_header;
  bool open = co_await open_stream(request, no_header);
  if (open) open = co_await write_piece(retry);
  if (open) {
    // watch_peer ends the loop as soon as the client closes or sends anything on this connection.
    asio::co_spawn(executor, watch_peer(), asio::detached);
    while (!stopping_ && !stream_ended_ && !peer_gone_) {
      co_await sleep(timing.keep_alive);
      if (stopping_ || stream_ended_ || peer_gone_) break;
      const bool kept_alive = co_await write_piece(keep_alive_comment);
      if (!kept_alive) break;
    }
    // The last chunk is written only when the peer is still there and the framing is chunked.
    if (!peer_gone_ && chunked_) co_await asio::async_write(stream_, http::make_chunk_last(), tuple_awaitable);
  }
  // Reached on every path after a successful attach, failed writes included.
  session->detach_stream();
  chunked_ = false;
  co_return After::close;
}

// Ends the session named by the header after the version and session checks, answering 200 with no
// body.
rt::Task<Connection::After> Connection::handle_delete(Request& request) {
  After after = After::keep_open;
  const bool version_ok = co_await protocol_version_ok(request, after);
  if (!version_ok) co_return after;
  auto session = co_await session_of(request, after);
  if (!session) co_return after;
  service_->end_session(session->id());
  co_return co_await send_empty(request, Status::ok);
}

// A missing header gives 400 and an unknown id 404; in both cases after holds what the refusal's
// write decided, and a null pointer tells the caller to return it.
rt::Task<std::shared_ptr<Session>> Connection::session_of(Request& request, After& after) {
  auto header = request.find(session_header);
  if (header == request.end()) {
    after = co_await send_error(request, Status::bad_request, session_required, no_id);
    co_return nullptr;
  }
  const std::string id(header->value());
  auto session = service_->find_session(id);
  if (!session) {
    after = co_await send_error(request, Status::not_found, session_unknown, no_id);
  }
  co_return session;
}

// A missing header is accepted; only a present, unsupported version is refused, with the supported
// list in the message.
rt::Task<bool> Connection::protocol_version_ok(Request& request, After& after) {
  auto header = request.find(version_header);
  if (header == request.end() || is_supported_protocol_version(header->value())) co_return true;
  const RpcError unsupported{rpc_code::transport_error, "Bad Request: unsupported MCP-Protocol-Version " +
                                                          std::string(header->value()) + " (supported: " +
                                                          supported_versions_text() + ")"};
  after = co_await send_error(request, Status::bad_request, unsupported, no_id);
  co_return false;
}

// Shared writer: the connection stays open only when the client asked for keep-alive, the server
// is not stopping and the write succeeded.
rt::Task<Connection::After> Connection::send(Request& request, Status status, std::string body,
                                             std::string_view content_type) {
  http::response<http::string_body> res{status, request.version()};
  if (!content_type.empty()) res.set(http::field::content_type, content_type);
  res.keep_alive(request.keep_alive() && !stopping_);
  res.body() = std::move(body);
  res.prepare_payload();
  auto [ec, n] = co_await http::async_write(stream_, res, tuple_awaitable);
  co_return ec || !res.keep_alive() ? After::close : After::keep_open;
}

rt::Task<Connection::After> Connection::send_error(Request& request, Status status, const RpcError& error,
                                                   const RequestId& id) {
  std::string body = encode_error(id, error);
  co_return co_await send(request, status, std::move(body), "application/json");
}

rt::Task<Connection::After> Connection::send_empty(Request& request, Status status) {
  std::string body;
  co_return co_await send(request, status, std::move(body), {});
}

// Answers with Connection: close, then half-closes the send side and discards incoming bytes until
// the peer closes, a read fails, the drain time runs out, 64 MiB are read or stop is called.
rt::Task<void> Connection::refuse_and_drain(Status status, const RpcError& error) {
  http::response<http::string_body> res{status, 11};
  res.set(http::field::content_type, "application/json");
  res.keep_alive(false);
  res.body() = encode_error(no_id, error);
  res.prepare_payload();
  auto [ec, n] = co_await http::async_write(stream_, res, tuple_awaitable);
  if (ec) co_return;
  // Closing with unread input would reset the connection and the client might never see
  // the answer, so the rest of what it sends is read and dropped for a short while.
  beast::error_code ignored;
  stream_.socket().shutdown(asio::ip::tcp::socket::shutdown_send, ignored);
  // The stream timeout bounds the whole drain; expires_never clears it again before run closes the
  // socket.
  stream_.expires_after(service_->settings().timing.refused_body_drain);
  std::array<char, 16 * 1024> sink;
  std::size_t total = 0;
  while (total < max_drained_bytes && !stopping_) {
    auto [read_ec, got] = co_await stream_.async_read_some(asio::buffer(sink), tuple_awaitable);
    if (read_ec) break;
    total += got;
  }
  stream_.expires_never();
}

// One chunk per piece on a chunked stream, raw bytes for HTTP/1.0.
rt::Task<bool> Connection::write_piece(std::string_view text) {
  if (chunked_) {
    auto [ec, n] = co_await asio::async_write(stream_, http::make_chunk(asio::buffer(text)), tuple_awaitable);
    co_return !ec;
  }
  auto [ec, n] = co_await asio::async_write(stream_, asio::buffer(text), tuple_awaitable);
  co_return !ec;
}

// The wait's error is ignored: expiry and cancellation both just return, and every caller checks
// its flags afterwards.
rt::Task<void> Connection::sleep(std::chrono::milliseconds duration) {
  wake_.expires_after(duration);
  co_await wake_.async_wait(tuple_awaitable);  // woken early when cancelled
}

rt::Task<void> Connection::watch_peer() {
  auto self = shared_from_this();
  char byte = 0;
  // A client sends nothing on an event stream's connection: any input or an end means it has gone.
  auto [ec, n] = co_await stream_.async_read_some(asio::buffer(&byte, 1), tuple_awaitable);
  // operation_aborted while stopping is the socket cancel from stop, not a departure; every other
  // outcome, a single stray byte included, marks the peer gone and wakes handle_get.
  if (ec == asio::error::operation_aborted && stopping_) co_return;
  peer_gone_ = true;
  wake_.cancel();
}

}  // namespace platform::mcp
