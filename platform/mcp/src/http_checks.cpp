/*
 * Checks HTTP header and target text: whether a Host or Origin names a loopback address, whether
 * an Accept header admits a media type, whether a Content-Type matches one, and whether a request
 * target is the endpoint path. Host and Origin checks share split_authority and is_loopback_name,
 * and every name or media-type comparison goes through iequals. Each function works on string_view
 * slices of its input and allocates nothing.
 */
#include "platform/mcp/http_checks.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <string>

namespace platform::mcp {
namespace {

// Names are matched case-insensitively, and the IPv6 loopback only counts when bracketed, as it
// appears in an authority.
constexpr std::array<std::string_view, 3> loopback_names = {"127.0.0.1", "localhost", "[::1]"};

bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           // Only ASCII A to Z are lowered, so any other bytes must match exactly.
           auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
           return lower(x) == lower(y);
         });
}

// Strips only spaces and tabs, the whitespace HTTP allows around a header value.
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

bool is_loopback_name(std::string_view name) {
  return std::ranges::any_of(loopback_names, [&](std::string_view n) { return iequals(n, name); });
}

// Splits "name[:port]" where name may be a bracketed IPv6 literal. Returns false when the form is wrong.
bool split_authority(std::string_view authority, std::string_view& name, std::string_view& port) {
  std::size_t colon;
  // For "[::1]:8080", close is 4 and colon becomes 5, so name is "[::1]" with its brackets kept
  // and port is "8080". Anything after ']' other than ':' is rejected.
  if (authority.starts_with('[')) {
    auto close = authority.find(']');
    if (close == std::string_view::npos) return false;
    colon = close + 1;
    if (colon < authority.size() && authority[colon] != ':') return false;
  } else {
    // An unbracketed name with several colons splits at the first one, and the rest then fails
    // port parsing.
    colon = authority.find(':');
  }
  name = authority.substr(0, colon);
  port = colon < authority.size() ? authority.substr(colon + 1) : std::string_view{};
  // A trailing colon with no digits, as in "localhost:", is rejected.
  if (colon < authority.size() && port.empty()) return false;
  return !name.empty();
}

bool parse_port(std::string_view text, std::uint16_t& port) {
  // More than five digits cannot fit 16 bits. from_chars itself rejects 65536 to 99999 and signs,
  // and the end check rejects trailing text such as "80x".
  if (text.empty() || text.size() > 5) return false;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), port);
  return ec == std::errc{} && end == text.data() + text.size();
}

}  // namespace

bool is_loopback_host(std::string_view host, std::uint16_t port) {
  std::string_view name, port_text;
  if (!split_authority(trim(host), name, port_text) || !is_loopback_name(name)) return false;
  // Without an explicit port, the Host matches only when the expected port is 80, the http
  // default.
  if (port_text.empty()) return port == 80;
  std::uint16_t given = 0;
  return parse_port(port_text, given) && given == port;
}

bool is_loopback_origin(std::string_view origin) {
  origin = trim(origin);
  std::string_view rest;
  // The scheme is compared case-insensitively, and the size test demands at least one character
  // after it.
  if (origin.size() > 7 && iequals(origin.substr(0, 7), "http://")) {
    rest = origin.substr(7);
  } else if (origin.size() > 8 && iequals(origin.substr(0, 8), "https://")) {
    rest = origin.substr(8);
  } else {
    return false;
  }
  std::string_view name, port_text;
  if (!split_authority(rest, name, port_text) || !is_loopback_name(name)) return false;
  std::uint16_t port = 0;
  // Any well-formed port is accepted here, not one particular port.
  return port_text.empty() || parse_port(port_text, port);
}

bool accepts(std::string_view accept_header, std::string_view media_type) {
  const auto slash = media_type.find('/');
  const std::string_view type = media_type.substr(0, slash);
  while (!accept_header.empty()) {
    auto comma = accept_header.find(',');
    std::string_view item = accept_header.substr(0, comma);
    accept_header = comma == std::string_view::npos ? std::string_view{} : accept_header.substr(comma + 1);
    // Parameters such as ";q=0" are dropped, so an item with q=0 still counts as accepted.
    item = trim(item.substr(0, item.find(';')));
    if (iequals(item, media_type) || item == "*/*") return true;
    if (item.size() == type.size() + 2 && item.ends_with("/*") && iequals(item.substr(0, type.size()), type)) {
      return true;
    }
  }
  return false;
}

bool has_media_type(std::string_view content_type, std::string_view media_type) {
  // Parameters such as a charset are ignored, so "application/json; charset=utf-8" matches
  // "application/json".
  return iequals(trim(content_type.substr(0, content_type.find(';'))), media_type);
}

bool is_endpoint_path(std::string_view target, std::string_view endpoint) {
  std::string_view path = target.substr(0, target.find('?'));
  if (!path.starts_with(endpoint)) return false;
  // With endpoint "/mcp", "/mcp", "/mcp/x" and "/mcp?a=1" match, but "/mcpx" does not.
  return path.size() == endpoint.size() || path[endpoint.size()] == '/';
}

}  // namespace platform::mcp
