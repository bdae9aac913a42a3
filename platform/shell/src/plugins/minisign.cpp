/*
 * Verifies minisign signatures for update packages with OpenSSL's Ed25519. Keys and signatures are
 * accepted either as text or as Base64 of that text. parse_public_key takes a key id and a 32-byte
 * key from the second line. verify checks the signature line against the data, hashing the data
 * first with BLAKE2b-512 when the algorithm tag calls for it, and then checks the global signature
 * over the signature bytes plus the trusted comment. Failures are Error values that to_string
 * turns into messages, and a strict padded Base64 codec decodes the lines.
 */
#include "platform/shell/plugins/minisign.hpp"

#include <algorithm>
#include <memory>
#include <vector>

#include <openssl/evp.h>

namespace platform::shell::minisign {
namespace {

constexpr std::string_view alphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Splits on '\n' and trims one trailing '\r'; a final newline adds no empty line, but blank lines
// in the middle are kept. For example, "a\r\nb\n" gives ["a","b"].
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    auto end = text.find('\n');
    auto line = text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

// Accepts the text itself or its Base64 form.
std::optional<std::string> plain_text(std::string_view text, std::string_view first_line_prefix) {
  // The text form is recognised by its prefix; the Base64 form must decode and then start with the
  // same prefix.
  if (text.starts_with(first_line_prefix)) return std::string(text);
  auto decoded = base64_decode(text);
  if (decoded && decoded->starts_with(first_line_prefix)) return decoded;
  return std::nullopt;
}

// Pure Ed25519 takes no digest, hence the null md in DigestVerifyInit; every OpenSSL failure
// becomes false, with no reason given.
bool ed25519_verify(const PublicKey& key, std::span<const std::uint8_t> signature,
                    std::span<const std::uint8_t> message) {
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> pkey(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.key.data(), key.key.size()),
      EVP_PKEY_free);
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  if (!pkey || !ctx) return false;
  if (EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) return false;
  return EVP_DigestVerify(ctx.get(), signature.data(), signature.size(), message.data(),
                          message.size()) == 1;
}

std::optional<std::vector<std::uint8_t>> blake2b512(std::span<const std::uint8_t> data) {
  // The buffer is sized for the largest digest and then trimmed to the size OpenSSL reports, 64
  // bytes for BLAKE2b-512.
  std::vector<std::uint8_t> digest(EVP_MAX_MD_SIZE);
  unsigned size = 0;
  if (EVP_Digest(data.data(), data.size(), digest.data(), &size, EVP_blake2b512(), nullptr) != 1)
    return std::nullopt;
  digest.resize(size);
  return digest;
}

// Views the string's bytes without copying, so the span is valid only while s lives and is
// unchanged.
std::span<const std::uint8_t> bytes(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

}  // namespace

std::string_view to_string(Error error) {
  switch (error) {
    case Error::BadPublicKey: return "the update public key is not a minisign public key";
    case Error::BadSignature: return "the update signature is not a minisign signature";
    case Error::KeyMismatch: return "the update was signed with a different key";
    case Error::Invalid: return "the update signature does not match the package";
    case Error::InvalidTrustedComment: return "the update signature's trusted comment is not signed";
  }
  // Reached only for values outside the listed cases.
  return "invalid signature";
}

// The length must be a multiple of 4. '=' may appear only in the last group, never in its first
// two places, and nothing may follow it, so "ab=c" and "a===" are rejected. One '=' yields two
// bytes from that group and two yield one byte.
std::optional<std::string> base64_decode(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::string out;
  out.reserve(text.size() / 4 * 3);
  for (size_t i = 0; i < text.size(); i += 4) {
    std::uint32_t group = 0;
    int pad = 0;
    for (size_t j = 0; j < 4; ++j) {
      char c = text[i + j];
      std::uint32_t v = 0;
      if (c == '=') {
        if (i + 4 != text.size() || j < 2) return std::nullopt;
        ++pad;
      } else {
        if (pad) return std::nullopt;  // data after padding
        auto pos = alphabet.find(c);
        if (pos == std::string_view::npos) return std::nullopt;
        v = static_cast<std::uint32_t>(pos);
      }
      // Four 6-bit values build 24 bits, which are split into three bytes, high bits first.
      group = group << 6 | v;
    }
    out += static_cast<char>(group >> 16);
    if (pad < 2) out += static_cast<char>(group >> 8 & 0xff);
    if (pad < 1) out += static_cast<char>(group & 0xff);
  }
  return out;
}

// Each 3 bytes become 4 characters; a last group of 1 byte gives 2 characters plus "==", and one
// of 2 bytes gives 3 characters plus "=".
std::string base64_encode(std::span<const std::uint8_t> data) {
  std::string out;
  for (size_t i = 0; i < data.size(); i += 3) {
    std::uint32_t group = data[i] << 16;
    if (i + 1 < data.size()) group |= data[i + 1] << 8;
    if (i + 2 < data.size()) group |= data[i + 2];
    out += alphabet[group >> 18 & 63];
    out += alphabet[group >> 12 & 63];
    out += i + 1 < data.size() ? alphabet[group >> 6 & 63] : '=';
    out += i + 2 < data.size() ? alphabet[group & 63] : '=';
  }
  return out;
}

std::expected<PublicKey, Error> parse_public_key(std::string_view text) {
  auto plain = plain_text(text, "untrusted comment:");
  if (!plain) return std::unexpected(Error::BadPublicKey);
  auto lines = lines_of(*plain);
  if (lines.size() < 2) return std::unexpected(Error::BadPublicKey);
  auto raw = base64_decode(lines[1]);
  // 42 bytes are the 2-byte "Ed" tag, the 8-byte key id and the 32-byte key. Only the first line's
  // prefix is checked.
  if (!raw || raw->size() != 42 || !raw->starts_with("Ed")) return std::unexpected(Error::BadPublicKey);
  PublicKey key;
  std::copy_n(raw->begin() + 2, 8, key.key_id.begin());
  std::copy_n(raw->begin() + 10, 32, key.key.begin());
  return key;
}

std::expected<void, Error> verify(const PublicKey& key, std::span<const std::uint8_t> data,
                                  std::string_view signature) {
  auto plain = plain_text(signature, "untrusted comment:");
  if (!plain) return std::unexpected(Error::BadSignature);
  auto lines = lines_of(*plain);
  constexpr std::string_view trusted_prefix = "trusted comment: ";
  if (lines.size() < 4 || !lines[2].starts_with(trusted_prefix)) return std::unexpected(Error::BadSignature);
  auto sig = base64_decode(lines[1]);
  auto global = base64_decode(lines[3]);
  // 74 bytes are the 2-byte tag, the 8-byte key id and the 64-byte signature; the global signature
  // is 64 bytes alone.
  if (!sig || sig->size() != 74 || !global || global->size() != 64) return std::unexpected(Error::BadSignature);

  std::string_view algorithm(sig->data(), 2);
  if (algorithm != "Ed" && algorithm != "ED") return std::unexpected(Error::BadSignature);
  // The key id is compared before any cryptography, so a different key reports KeyMismatch rather
  // than Invalid.
  if (!std::equal(key.key_id.begin(), key.key_id.end(), sig->begin() + 2)) return std::unexpected(Error::KeyMismatch);
  auto signature_bytes = bytes(*sig).subspan(10, 64);

  std::span<const std::uint8_t> message = data;
  std::optional<std::vector<std::uint8_t>> digest;
  // The "ED" tag signs the BLAKE2b-512 digest of the data; "Ed" signs the data itself.
  if (algorithm == "ED") {
    digest = blake2b512(data);
    if (!digest) return std::unexpected(Error::Invalid);
    message = *digest;
  }
  if (!ed25519_verify(key, signature_bytes, message)) return std::unexpected(Error::Invalid);

  // The trusted comment is signed together with the signature.
  std::vector<std::uint8_t> signed_comment(signature_bytes.begin(), signature_bytes.end());
  // The comment text after the prefix, without its line ending, is appended to the 64 signature
  // bytes.
  auto comment = lines[2].substr(trusted_prefix.size());
  signed_comment.insert(signed_comment.end(), comment.begin(), comment.end());
  if (!ed25519_verify(key, bytes(*global), signed_comment)) return std::unexpected(Error::InvalidTrustedComment);
  return {};
}

}  // namespace platform::shell::minisign
