// Minisign signatures (Ed25519, plain or BLAKE2b-512 prehashed) for update packages.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace platform::shell::minisign {

enum class Error {
  BadPublicKey,      // not a minisign public key text
  BadSignature,      // not a minisign signature text
  KeyMismatch,       // signed with another key
  Invalid,           // the signature does not match the data
  InvalidTrustedComment,
};
std::string_view to_string(Error error);

struct PublicKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> key{};
};

// The two-line text ("untrusted comment: ...", then the key line), or that text in Base64 (the
// form the updater's configuration holds).
std::expected<PublicKey, Error> parse_public_key(std::string_view text);

// `signature`: the four-line signature text, or that text in Base64.
std::expected<void, Error> verify(const PublicKey& key, std::span<const std::uint8_t> data,
                                  std::string_view signature);

// Standard Base64 without line breaks; nothing for other text.
std::optional<std::string> base64_decode(std::string_view text);
std::string base64_encode(std::span<const std::uint8_t> data);

}  // namespace platform::shell::minisign
