// Who may talk to the browser backend: requests must name our own address (no DNS rebinding), come
// from our own origin when they say where from, and carry this launch's token.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform::shell {

struct RequestFacts {
  std::string_view host;    // the Host header
  std::optional<std::string_view> origin;  // the Origin header, when sent
  std::string_view target;  // "/path?query"
  std::string_view cookie;  // the Cookie header ("" when none)
  bool websocket = false;
};

enum class Refusal { ForeignHost, ForeignOrigin, BadToken };

class BrowserAuth {
 public:
  BrowserAuth(std::uint16_t port, std::string token);

  std::optional<Refusal> check(const RequestFacts& request) const;
  // The Set-Cookie value that lets the page's later requests in without the token in the URL.
  std::string cookie() const;
  std::string cookie_name() const;  // per port: browsers share cookies across ports of one host
  const std::string& token() const { return token_; }

  static std::string random_token();  // 32 random bytes, hex

 private:
  std::uint16_t port_;
  std::string token_;
};

}  // namespace platform::shell
