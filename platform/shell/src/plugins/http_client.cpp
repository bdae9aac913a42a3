/*
 * A one-request HTTP/1.1 client built on Boost.Beast coroutines. send parses the URL and calls
 * once for each hop. once resolves the host under a timer, connects over plain TCP or over TLS
 * with peer and host-name checks, and hands the stream to exchange. exchange writes the request
 * and reads the response under a body limit, reporting progress as it goes. One deadline, fixed
 * when send starts, covers every hop, and all failures reach the caller as error text.
 */
#include "http_client.hpp"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>

namespace platform::shell::http {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = beast::http;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;
using Result = std::expected<Response, std::string>;

// as_tuple makes each awaited operation yield its error code instead of throwing, so every step
// can turn its own failure into text.
constexpr auto use_nothrow = asio::as_tuple(asio::use_awaitable);

std::string describe(const boost::system::error_code& ec) {
  // This is the error Beast reports when an expires_at deadline passes, worded to match the
  // resolver's timeout text.
  if (ec == beast::error::timeout) return "timed out";
  return ec.message();
}

// Stream is either a tcp_stream or an ssl_stream over one; get_lowest_layer reaches the
// tcp_stream, whose expiry governs each following operation.
template <class Stream>
asio::awaitable<Result> exchange(Stream& stream, const Url& url, const Request& request,
                                 Clock::time_point deadline) {
  auto& tcp_layer = beast::get_lowest_layer(stream);
  bhttp::request<bhttp::string_body> req{bhttp::string_to_verb(request.method), url.target, 11};
  req.set(bhttp::field::host, url.host);
  req.set(bhttp::field::user_agent, "Morvantel");
  // POST always gets a content type and a Content-Length, even with an empty body; prepare_payload
  // sets the length from the body.
  if (!request.body.empty() || request.method == "POST") {
    req.set(bhttp::field::content_type, request.content_type);
    req.body() = request.body;
    req.prepare_payload();
  }
  // The same absolute deadline is used again, so writing and reading share whatever is left of the
  // overall time.
  tcp_layer.expires_at(deadline);
  auto [write_ec, written] = co_await bhttp::async_write(stream, req, use_nothrow);
  if (write_ec) co_return std::unexpected(describe(write_ec));

  beast::flat_buffer buffer;
  bhttp::response_parser<bhttp::string_body> parser;
  // A body longer than max_body makes a read fail with body_limit, which is reported as "the
  // response is too large".
  parser.body_limit(request.max_body);
  auto [header_ec, header_bytes] = co_await bhttp::async_read_header(stream, buffer, parser, use_nothrow);
  if (header_ec) co_return std::unexpected(describe(header_ec));
  std::optional<std::uint64_t> total;
  // total is set only when the server sends Content-Length; chunked answers report nullopt.
  if (auto length = parser.content_length()) total = *length;

  std::size_t seen = 0;
  while (!parser.is_done()) {
    auto [ec, n] = co_await bhttp::async_read_some(stream, buffer, parser, use_nothrow);
    if (ec == bhttp::error::body_limit) co_return std::unexpected(std::string("the response is too large"));
    if (ec) co_return std::unexpected(describe(ec));
    // Progress gets the growth since the last call. If the body grows 0, 4096, 6000, the calls are
    // (4096) and (1904); reads that add no body bytes produce no call.
    auto now = parser.get().body().size();
    if (request.on_progress && now > seen) request.on_progress(now - seen, total);
    seen = now;
  }
  auto& res = parser.get();
  // Only the status, the body and the Location header are kept.
  Response response{res.result_int(), std::move(res.body()), {}};
  if (auto location = res.find(bhttp::field::location); location != res.end())
    response.location = std::string(location->value());
  co_return response;
}

// Each hop builds its own resolver, stream and TLS context.
asio::awaitable<Result> once(const Url& url, const Request& request, Clock::time_point deadline) {
  auto ex = co_await asio::this_coro::executor;
  tcp::resolver resolver(ex);
  // The resolver has no deadline of its own: a timer cancels it.
  asio::steady_timer guard(ex, deadline);
  // The timer cancels the resolver only if the deadline passes first; guard.cancel below makes the
  // wait end with an error, so a finished resolve is left alone.
  guard.async_wait([&](boost::system::error_code ec) {
    if (!ec) resolver.cancel();
  });
  auto [resolve_ec, endpoints] = co_await resolver.async_resolve(url.host, url.port, use_nothrow);
  guard.cancel();
  // The guard is the only thing that cancels the resolver, so an aborted resolve means the
  // deadline passed.
  if (resolve_ec == asio::error::operation_aborted) co_return std::unexpected(std::string("timed out"));
  if (resolve_ec) co_return std::unexpected(url.host + ": " + resolve_ec.message());

  if (!url.tls) {
    beast::tcp_stream stream(ex);
    stream.expires_at(deadline);
    auto [ec, endpoint] = co_await stream.async_connect(endpoints, use_nothrow);
    if (ec) co_return std::unexpected(describe(ec));
    co_return co_await exchange(stream, url, request, deadline);
  }

  asio::ssl::context tls(asio::ssl::context::tls_client);
  // Certificates are checked against the system's default CA locations.
  tls.set_default_verify_paths();
  tls.set_verify_mode(asio::ssl::verify_peer);
  beast::ssl_stream<beast::tcp_stream> stream(ex, tls);
  // Sends SNI so a server hosting many names picks the right certificate; failure here stops
  // before any connection is made.
  if (!SSL_set_tlsext_host_name(stream.native_handle(), url.host.c_str()))
    co_return std::unexpected(std::string("cannot set the TLS server name"));
  // Requires the certificate to match url.host, in addition to the chain check.
  stream.set_verify_callback(asio::ssl::host_name_verification(url.host));
  beast::get_lowest_layer(stream).expires_at(deadline);
  auto [ec, endpoint] = co_await beast::get_lowest_layer(stream).async_connect(endpoints, use_nothrow);
  if (ec) co_return std::unexpected(describe(ec));
  auto [hs_ec] = co_await stream.async_handshake(asio::ssl::stream_base::client, use_nothrow);
  if (hs_ec) co_return std::unexpected("TLS: " + describe(hs_ec));
  auto result = co_await exchange(stream, url, request, deadline);
  co_await stream.async_shutdown(use_nothrow);  // its error does not matter: many servers skip theirs
  co_return result;
}

// Only these codes are followed; 300, 304 and the rest are returned as answers.
bool is_redirect(unsigned status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

}  // namespace

std::expected<Url, std::string> parse_url(std::string_view text) {
  Url url;
  if (text.starts_with("https://")) {
    url.tls = true;
    text.remove_prefix(8);
  } else if (text.starts_with("http://")) {
    url.tls = false;
    text.remove_prefix(7);
  } else {
    return std::unexpected("not an http(s) address: " + std::string(text));
  }
  auto slash = text.find_first_of("/?");
  auto authority = text.substr(0, slash);
  url.target = slash == std::string_view::npos ? "/" : std::string(text.substr(slash));
  if (url.target.starts_with('?')) url.target.insert(0, "/");
  if (authority.find('@') != std::string_view::npos)
    return std::unexpected(std::string("addresses with user information are not accepted"));
  auto colon = authority.rfind(':');
  if (colon != std::string_view::npos && authority.find(']') == std::string_view::npos) {
    url.host = std::string(authority.substr(0, colon));
    url.port = std::string(authority.substr(colon + 1));
  } else {
    url.host = std::string(authority);
    url.port = url.tls ? "443" : "80";
  }
  if (url.host.starts_with('[') && url.host.ends_with(']')) url.host = url.host.substr(1, url.host.size() - 2);
  // "h:" gives an empty port and "h:8x" a non-digit port; both are rejected.
  if (url.host.empty() || url.port.empty() ||
      url.port.find_first_not_of("0123456789") != std::string::npos)
    return std::unexpected("not a valid address: " + std::string(text));
  return url;
}

asio::awaitable<std::expected<Response, std::string>> send(Request request) {
  const auto deadline = Clock::now() + request.timeout;
  auto url = parse_url(request.url);
  // hop counts redirects already followed. With max_redirects 5, five redirects are followed and
  // the sixth answer fails; with 0, the first redirect fails.
  for (int hop = 0;; ++hop) {
    if (!url) co_return std::unexpected(url.error());
    Result result = std::unexpected(std::string("no answer"));
    try {
      result = co_await once(*url, request, deadline);
    } catch (const std::exception& e) {
      co_return std::unexpected(std::string(e.what()));
    }
    // Only GET follows redirects; for any other method, a 3xx comes back as an ordinary response.
    if (!result || !is_redirect(result->status) || request.method != "GET") co_return result;
    if (hop >= request.max_redirects) co_return std::unexpected(std::string("too many redirects"));
    std::string location = result->location;
    if (location.starts_with('/')) location = (url->tls ? "https://" : "http://") + url->host + ":" + url->port + location;
    auto next = parse_url(location);
    // Never step down from TLS to plain text.
    if (next && url->tls && !next->tls) co_return std::unexpected(std::string("redirect to a plain-text address refused"));
    // If the next address fails to parse, the error is returned at the top of the loop.
    url = std::move(next);
  }
}

}  // namespace platform::shell::http
