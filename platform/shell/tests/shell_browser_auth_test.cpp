/*
 * Tests BrowserAuth, which decides whether a browser request to the local port is let in. check
 * reads RequestFacts (the Host header, an optional Origin, the request target and the Cookie
 * header). It returns an empty optional to admit the request, or the Refusal that applies.
 * cookie() builds the Set-Cookie value for the port and token, and random_token makes new tokens.
 */
#include <gtest/gtest.h>

#include "platform/shell/browser_auth.hpp"

namespace platform::shell {
namespace {

TEST(BrowserAuth, OnlyOurHostOriginAndTokenGetIn) {
  // 64 characters, the same length random_token produces.
  const std::string token = std::string(64, 'a');
  BrowserAuth auth(4321, token);
  const std::string good = "/?token=" + token;
  const std::string cookie = "morvantel_token_4321=" + token;
  struct Case {
    const char* what;
    std::string host;
    std::optional<std::string> origin;
    std::string target;
    std::string cookie;
    std::optional<Refusal> expected;
  };
  // Admitted: the token as a query parameter anywhere in the query, the token in this port's
  // cookie, and a host of localhost in any letter case. Refused: a missing, different, shortened
  // or empty token, a cookie for another port, a token only after '#', a non-loopback host name,
  // another port or no Host, and an Origin that is foreign, "null" or https.
  const Case cases[] = {
      {"token in the URL", "127.0.0.1:4321", std::nullopt, good, "", std::nullopt},
      {"token among other parameters", "127.0.0.1:4321", std::nullopt, "/x?a=1&token=" + token + "&b", "", std::nullopt},
      {"token in our cookie", "127.0.0.1:4321", "http://127.0.0.1:4321", "/assets/a.js", "x=1; " + cookie, std::nullopt},
      {"localhost", "LOCALHOST:4321", "http://localhost:4321", good, "", std::nullopt},
      {"no token", "127.0.0.1:4321", std::nullopt, "/", "", Refusal::BadToken},
      {"wrong token", "127.0.0.1:4321", std::nullopt, "/?token=" + std::string(64, 'b'), "", Refusal::BadToken},
      {"token prefix", "127.0.0.1:4321", std::nullopt, "/?token=" + token.substr(1), "", Refusal::BadToken},
      {"empty token", "127.0.0.1:4321", std::nullopt, "/?token=", "", Refusal::BadToken},
      {"another port's cookie", "127.0.0.1:4321", std::nullopt, "/", "morvantel_token_4322=" + token, Refusal::BadToken},
      {"token in the fragment only", "127.0.0.1:4321", std::nullopt, "/#token=" + token, "", Refusal::BadToken},
      {"rebound host name", "evil.example:4321", std::nullopt, good, "", Refusal::ForeignHost},
      {"other port in Host", "127.0.0.1:80", std::nullopt, good, "", Refusal::ForeignHost},
      {"no Host", "", std::nullopt, good, "", Refusal::ForeignHost},
      {"foreign origin", "127.0.0.1:4321", "http://evil.example", good, cookie, Refusal::ForeignOrigin},
      {"null origin", "127.0.0.1:4321", "null", good, "", Refusal::ForeignOrigin},
      {"https origin", "127.0.0.1:4321", "https://127.0.0.1:4321", good, "", Refusal::ForeignOrigin},
  };
  for (const auto& c : cases) {
    // origin starts out unset, so the cases without an origin exercise a request that has no
    // Origin header at all.
    RequestFacts facts{c.host, std::nullopt, c.target, c.cookie};
    if (c.origin) facts.origin = *c.origin;
    EXPECT_EQ(auth.check(facts), c.expected) << c.what;
  }
}

TEST(BrowserAuth, TheCookieIsPerPortAndKeptFromScripts) {
  BrowserAuth auth(4321, "t0k");
  // The port in the cookie name keeps tokens for different ports apart; HttpOnly keeps page
  // scripts from reading it, and SameSite=Strict keeps browsers from sending it on cross-site
  // requests.
  EXPECT_EQ(auth.cookie(), "morvantel_token_4321=t0k; Path=/; HttpOnly; SameSite=Strict");
}

TEST(BrowserAuth, TokensAreLongAndFresh) {
  // Each token must be 64 characters, and two successive calls must differ.
  auto a = BrowserAuth::random_token(), b = BrowserAuth::random_token();
  EXPECT_EQ(a.size(), 64u);
  EXPECT_NE(a, b);
}

}  // namespace
}  // namespace platform::shell
