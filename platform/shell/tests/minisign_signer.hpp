// A throw-away minisign signer for tests: a fresh Ed25519 key pair and the same texts as the
// minisign tool writes.
#pragma once

#include <openssl/evp.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/shell/plugins/minisign.hpp"

namespace minisign_test {

namespace ms = platform::shell::minisign;

using Bytes = std::vector<std::uint8_t>;

inline Bytes bytes(std::string_view s) { return {s.begin(), s.end()}; }

class Signer {
 public:
  // Each Signer has a fresh Ed25519 key, but every Signer uses the same key id, bytes 0x10 to
  // 0x17, so two signers differ only in their key. Tests rely on this to reach the signature check
  // with a matching id.
  Signer() {
    EVP_PKEY* raw = nullptr;
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(
        EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr), EVP_PKEY_CTX_free);
    EVP_PKEY_keygen_init(ctx.get());
    EVP_PKEY_keygen(ctx.get(), &raw);
    key_.reset(raw);
    for (int i = 0; i < 8; ++i) key_id_.push_back(static_cast<std::uint8_t>(0x10 + i));
  }

  // The key line is "Ed", the 8-byte key id and the 32-byte public key, 42 bytes in all,
  // Base64-encoded under a fixed comment line.
  std::string public_key_text() const {
    Bytes pub(32);
    size_t size = pub.size();
    EVP_PKEY_get_raw_public_key(key_.get(), pub.data(), &size);
    Bytes line = bytes("Ed");
    line.insert(line.end(), key_id_.begin(), key_id_.end());
    line.insert(line.end(), pub.begin(), pub.end());
    return "untrusted comment: minisign public key: 1716151413121110\n" + ms::base64_encode(line) + "\n";
  }

  // Prehashed signing signs the 64-byte BLAKE2b-512 digest of the data and tags the line "ED".
  // Otherwise the data itself is signed under "Ed". The second signature covers the first
  // signature's bytes followed by the trusted comment, so changing the comment breaks it.
  std::string sign(const Bytes& data, bool prehashed, std::string comment = "timestamp:1 file:x") const {
    Bytes message = data;
    if (prehashed) {
      message.resize(64);
      unsigned size = 0;
      EVP_Digest(data.data(), data.size(), message.data(), &size, EVP_blake2b512(), nullptr);
    }
    Bytes sig = raw_sign(message);
    Bytes line = bytes(prehashed ? "ED" : "Ed");
    line.insert(line.end(), key_id_.begin(), key_id_.end());
    line.insert(line.end(), sig.begin(), sig.end());
    Bytes global_message = sig;
    global_message.insert(global_message.end(), comment.begin(), comment.end());
    return "untrusted comment: signature from minisign secret key\n" + ms::base64_encode(line) +
           "\ntrusted comment: " + comment + "\n" + ms::base64_encode(raw_sign(global_message)) + "\n";
  }

 private:
  // Ed25519 signs in one pass with no separate digest, hence the null digest type. The result is
  // always 64 bytes.
  Bytes raw_sign(const Bytes& message) const {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key_.get());
    Bytes sig(64);
    size_t size = sig.size();
    EVP_DigestSign(ctx.get(), sig.data(), &size, message.data(), message.size());
    return sig;
  }

  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key_{nullptr, EVP_PKEY_free};
  Bytes key_id_;
};

}  // namespace minisign_test
