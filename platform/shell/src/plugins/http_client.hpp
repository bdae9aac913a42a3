// A small HTTP(S) client for the plug-ins that talk to servers (updater, usage analytics):
// one request, an overall time limit, a body size limit, redirects for GET, peers verified.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>

namespace platform::shell::http {

struct Request {
  std::string method = "GET";
  std::string url;
  std::string body;
  std::string content_type;
  std::chrono::steady_clock::duration timeout = std::chrono::seconds(30);
  std::size_t max_body = 16u << 20;
  int max_redirects = 5;
  // Called as body bytes arrive: (bytes in this chunk, the announced total when known).
  std::function<void(std::size_t, std::optional<std::uint64_t>)> on_progress;
};

struct Response {
  unsigned status = 0;
  std::string body;
  std::string location;  // the Location header of a redirect
};

struct Url {
  bool tls = true;
  std::string host;
  std::string port;
  std::string target;  // path and query
};
// http:// and https:// addresses only.
std::expected<Url, std::string> parse_url(std::string_view url);

// Runs on the caller's executor. Errors are texts such as "timed out" or the resolver's message.
boost::asio::awaitable<std::expected<Response, std::string>> send(Request request);

}  // namespace platform::shell::http
