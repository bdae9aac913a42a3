#include "platform/shell/browser_auth.hpp"

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <array>
#include <stdexcept>

namespace platform::shell {

namespace {

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// CRYPTO_memcmp takes the same time wherever the bytes differ; sizes are compared first, and an
// empty token never matches.
bool same_secret(std::string_view given, std::string_view token) {
  return given.size() == token.size() && !token.empty() &&
         CRYPTO_memcmp(given.data(), token.data(), token.size()) == 0;
}

// The value of `name` in an "a=1&b=2" query, or in an "a=1; b=2" cookie header.
std::optional<std::string_view> find_pair(std::string_view text, std::string_view name, char separator) {
  while (!text.empty()) {
    auto end = text.find(separator);
    auto pair = text.substr(0, end);
    while (!pair.empty() && pair.front() == ' ') pair.remove_prefix(1);
    auto eq = pair.find('=');
    // Names compare exactly and values come back undecoded: "a=1; token=xyz" with name "token"
    // yields "xyz".
    if (eq != std::string_view::npos && pair.substr(0, eq) == name) return pair.substr(eq + 1);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return std::nullopt;
}

}  // namespace

BrowserAuth::BrowserAuth(std::uint16_t port, std::string token) : port_(port), token_(std::move(token)) {}

// The port is part of the name so servers on different ports of one host keep separate cookies.
std::string BrowserAuth::cookie_name() const { return "morvantel_token_" + std::to_string(port_); }

std::string BrowserAuth::cookie() const {
  return cookie_name() + "=" + token_ + "; Path=/; HttpOnly; SameSite=Strict";
}

std::optional<Refusal> BrowserAuth::check(const RequestFacts& request) const {
  const std::string port = ":" + std::to_string(port_);
  if (request.host != "127.0.0.1" + port && !iequals(request.host, "localhost" + port))
    return Refusal::ForeignHost;
  // A request with no Origin header passes this step; a present one must match.
  if (request.origin && *request.origin != "http://127.0.0.1" + port &&
      !iequals(*request.origin, "http://localhost" + port))
    return Refusal::ForeignOrigin;

  std::string_view target = request.target;
  auto question = target.find('?');
  if (question != std::string_view::npos) {
    auto query = target.substr(question + 1);
    // Any fragment is dropped, so "?token=abc#x" compares "abc".
    query = query.substr(0, query.find('#'));
    if (auto given = find_pair(query, "token", '&'); given && same_secret(*given, token_)) return std::nullopt;
  }
  if (auto given = find_pair(request.cookie, cookie_name(), ';'); given && same_secret(*given, token_))
    return std::nullopt;
  return Refusal::BadToken;
}

std::string BrowserAuth::random_token() {
  std::array<unsigned char, 32> bytes{};
  if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1)
    throw std::runtime_error("no random bytes for the launch token");
  // Each of the 32 random bytes becomes two lowercase hex digits, giving 64 characters.
  static constexpr char hex[] = "0123456789abcdef";
  std::string token;
  for (unsigned char b : bytes) {
    token += hex[b >> 4];
    token += hex[b & 15];
  }
  return token;
}

}  // namespace platform::shell
