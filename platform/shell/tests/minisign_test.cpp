/*
 * Tests the Base64 helpers and minisign key and signature handling, using keys that Signer makes
 * fresh. Keys and signatures are accepted both as their text and as Base64 of that whole text.
 * verify reports a separate error for each kind of mismatch.
 */
#include "platform/shell/plugins/minisign.hpp"

#include <gtest/gtest.h>

#include "minisign_signer.hpp"

namespace ms = platform::shell::minisign;
using minisign_test::Signer;
using minisign_test::bytes;
using Bytes = minisign_test::Bytes;

namespace {

// Base64 of a whole text, the second form in which keys and signatures are accepted.
std::string encoded(const std::string& text) { return ms::base64_encode(bytes(text)); }

}  // namespace

TEST(Base64, RoundTripAndRejects) {
  // Lengths 0 to 6 cover every padding case: no '=' sign, one and two.
  for (std::string s : {"", "f", "fo", "foo", "foob", "fooba", "foobar"})
    EXPECT_EQ(ms::base64_decode(ms::base64_encode(bytes(s))), s);
  EXPECT_EQ(ms::base64_encode(bytes("foob")), "Zm9vYg==");
  // Rejected: a length that is not a multiple of four, a character outside the alphabet, data
  // after padding, padding at the start, and a second group after a padded one.
  for (auto bad : {"Zm9", "Zm9v!A==", "Zg=a", "=Zg=", "Zm9vYg==Zm9v"}) EXPECT_FALSE(ms::base64_decode(bad)) << bad;
}

TEST(Minisign, PublicKeyInBothForms) {
  Signer signer;
  auto text = signer.public_key_text();
  auto a = ms::parse_public_key(text);
  auto b = ms::parse_public_key(encoded(text));
  ASSERT_TRUE(a);
  ASSERT_TRUE(b);
  EXPECT_EQ(a->key, b->key);
  // 0x10 is the first byte of the fixed key id that every Signer uses.
  EXPECT_EQ(a->key_id[0], 0x10);
  EXPECT_FALSE(ms::parse_public_key("untrusted comment: x\nnot base64\n"));
  EXPECT_FALSE(ms::parse_public_key(""));
  // Valid Base64 whose text is not a key still fails.
  EXPECT_FALSE(ms::parse_public_key(encoded("hello")));
}

TEST(Minisign, ConfiguredKeyParses) {
  // The shape of the key in the application's configuration: 152 Base64 characters.
  std::string configured =
      "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXk6IDgzMEI4Mzc2RDIyNTEzRDYKUldUV0V5WFNkb01M"
      "Z3pnN2ZpT3F4Q3RPS1dUTUlOTUFJaC9Kd1NQWkJMWDlxQjdpS1YxVkp3T28K";
  EXPECT_EQ(configured.size(), 152u);
  EXPECT_TRUE(ms::parse_public_key(configured));
}

// Each mode is checked in both accepted forms of the signature.
TEST(Minisign, VerifiesPlainAndPrehashedSignatures) {
  Signer signer;
  auto key = *ms::parse_public_key(signer.public_key_text());
  Bytes package = bytes("#!/bin/sh\necho new version\n");
  for (bool prehashed : {false, true}) {
    auto sig = signer.sign(package, prehashed);
    EXPECT_TRUE(ms::verify(key, package, sig)) << prehashed;
    EXPECT_TRUE(ms::verify(key, package, encoded(sig))) << prehashed;
  }
}

TEST(Minisign, RefusesWhatWasNotSigned) {
  Signer signer, other;
  auto key = *ms::parse_public_key(signer.public_key_text());
  Bytes package = bytes("payload");
  auto sig = signer.sign(package, true);

  Bytes changed = package;
  // Flipping one bit of the package breaks the signature over it.
  changed[0] ^= 1;
  EXPECT_EQ(ms::verify(key, changed, sig).error(), ms::Error::Invalid);

  // Same key id, different key: the signature does not verify.
  EXPECT_EQ(ms::verify(key, package, other.sign(package, true)).error(), ms::Error::Invalid);

  auto forged_comment = sig;
  // 11 is the length of "timestamp:1", so the replacement keeps the text the same length. Only the
  // second signature, which covers the comment, fails.
  forged_comment.replace(forged_comment.find("timestamp:1"), 11, "timestamp:2");
  EXPECT_EQ(ms::verify(key, package, forged_comment).error(), ms::Error::InvalidTrustedComment);

  auto other_id = key;
  other_id.key_id[0] ^= 0xff;
  // A key whose id differs from the signature's id is reported as KeyMismatch.
  EXPECT_EQ(ms::verify(other_id, package, sig).error(), ms::Error::KeyMismatch);

  EXPECT_EQ(ms::verify(key, package, "garbage").error(), ms::Error::BadSignature);
  // A signature line too short to hold the tag, id and signature is also refused as BadSignature.
  EXPECT_EQ(ms::verify(key, package, "untrusted comment: x\nAAAA\n").error(), ms::Error::BadSignature);
}
