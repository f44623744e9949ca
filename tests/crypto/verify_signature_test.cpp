/*
 * Signs fixed data with generated RSA keys and checks how CryptoProvider::verifySignature judges
 * the result under PKCS#1 v1.5 and PSS. Signatures come from the OpenSSL helpers, the public key
 * passes through its raw form into a PublicKey, and the verdict is read from the return code and
 * the captured log lines. Two keys are made on first use and shared by the tests through borrowed
 * pointers. Failures are provoked through the data, digest, signature, key, scheme or hash name.
 */
#include <openssl/err.h>
#include <openssl/rsa.h>

#include <gtest/gtest.h>

#include <QByteArray>
#include <cstring>
#include <utility>

#include "crypto/crypto_provider.h"
#include "crypto/public_key.h"
#include "log_capture.h"
#include "rsa_check.h"

namespace zarn {
namespace {

constexpr const char kV15Failed[] = "Signature verification failed (PKCS#1 v1.5)";
constexpr const char kPssFailed[] = "Signature verification failed (PKCS#1 v2.1)";

const unsigned char* bytes(const QByteArray& a) {
  return reinterpret_cast<const unsigned char*>(a.constData());
}
std::size_t size(const QByteArray& a) { return static_cast<std::size_t>(a.size()); }

// Key generation is the slow part of these tests, so the keys are made once.
// The signing key has the larger modulus: a signature by the other key is then
// below it, and so is decrypted and refused as a wrong message.
struct Keys {
  test::PkeyPtr larger = test::generateRsaKey(2048);
  test::PkeyPtr smaller = test::generateRsaKey(2048);
  Keys() {
    const QByteArray a = test::rawPublicKey(larger.get()).modulus;
    const QByteArray b = test::rawPublicKey(smaller.get()).modulus;
    // Both moduli are a zero byte and 256 more, big-endian, so comparing the bytes compares the
    // numbers. With the keys the other way round, a signature by the other key could reach the
    // modulus and meet the refusal that the last test expects instead.
    if (std::memcmp(a.constData(), b.constData(), size(a)) < 0) {
      std::swap(larger, smaller);
    }
  }
};
const Keys& keys() {
  // Made at the first call and kept to the end of the process; the pointers handed out below are
  // borrowed and must not be freed.
  static const Keys k;
  return k;
}
EVP_PKEY* signingKey() { return keys().larger.get(); }
EVP_PKEY* otherKey() { return keys().smaller.get(); }
PublicKey containerOf(EVP_PKEY* key) {
  const test::RawPublicKey raw = test::rawPublicKey(key);
  return PublicKey(raw.raw(), raw.modulusSize());
}

const QByteArray kData("release build 1.2.3, the bytes that were signed");
const QByteArray kOtherData("release build 1.2.4, bytes that were not signed");

// An empty digest, the default, leaves the hashing of the data to verifySignature. Each call uses
// a new provider, so the object carries nothing from one check to the next.
ReturnCode verify(SignatureScheme scheme, const QByteArray& data, const QByteArray& signature,
                  const PublicKey& key, const QString& hashName,
                  const QByteArray& digest = QByteArray()) {
  return CryptoProvider().verifySignature(scheme, bytes(data), size(data), signature, key, hashName,
                                          digest);
}

QByteArray digestOf(HashAlgorithm algorithm, const QByteArray& data) {
  QByteArray out;
  EXPECT_EQ(CryptoProvider().hashData(algorithm, bytes(data), size(data), out), Ok);
  return out;
}

struct DigestChoice {
  HashAlgorithm algorithm;
  const char* name;
};
void PrintTo(const DigestChoice& c, std::ostream* os) { *os << c.name; }

class Pkcs1v15Test : public ::testing::TestWithParam<DigestChoice> {};

TEST_P(Pkcs1v15Test, PrecomputedDigestAgreesWithHashingAgain) {
  const DigestChoice& c = GetParam();
  const PublicKey key = containerOf(signingKey());
  const QByteArray signature = test::signPkcs1v15(signingKey(), kData, c.name);
  const QByteArray digest = digestOf(c.algorithm, kData);

  test::LogCapture capture;
  EXPECT_EQ(verify(SignatureScheme::Pkcs1v15, kData, signature, key, c.name), Ok);
  EXPECT_TRUE(capture.contains("Signature verification successful (PKCS#1 v1.5)"));
  // Over the digest the data is not read: other data with the right digest
  // still verifies, proving the digest alone was checked.
  EXPECT_EQ(verify(SignatureScheme::Pkcs1v15, kOtherData, signature, key, c.name, digest), Ok);

  // The same data fails once the digest is left out, so the success above came from the digest.
  // The next check is the reverse: a wrong digest fails although the data is right.
  EXPECT_EQ(verify(SignatureScheme::Pkcs1v15, kOtherData, signature, key, c.name),
            SignatureVerificationFailed);
  EXPECT_EQ(verify(SignatureScheme::Pkcs1v15, kData, signature, key, c.name,
                   digestOf(c.algorithm, kOtherData)),
            SignatureVerificationFailed);
  // One byte short, the digest is refused and not replaced by hashing the data, which would have
  // verified.
  EXPECT_EQ(verify(SignatureScheme::Pkcs1v15, kData, signature, key, c.name, digest.chopped(1)),
            SignatureVerificationFailed);
  EXPECT_TRUE(capture.contains(kV15Failed));
}

INSTANTIATE_TEST_SUITE_P(Digests, Pkcs1v15Test,
                         ::testing::Values(DigestChoice{HashAlgorithm::Sha256, "SHA256"},
                                           DigestChoice{HashAlgorithm::Sha384, "SHA384"},
                                           DigestChoice{HashAlgorithm::Sha512, "SHA512"}),
                         [](const auto& param) { return std::string(param.param.name); });

struct SchemeChoice {
  SignatureScheme scheme;
  const char* failureLine;
  const char* label;
};
void PrintTo(const SchemeChoice& c, std::ostream* os) { *os << c.label; }

QByteArray signatureFor(SignatureScheme scheme, EVP_PKEY* key, const QByteArray& data) {
  return scheme == SignatureScheme::Pss ? test::signPss(key, data, "SHA256", 32)
                                        : test::signPkcs1v15(key, data, "SHA256");
}

class SchemeTest : public ::testing::TestWithParam<SchemeChoice> {};

TEST_P(SchemeTest, SignatureOfAnyOtherLengthFailsBeforeItIsRead) {
  const SchemeChoice& c = GetParam();
  const PublicKey key = containerOf(signingKey());
  const QByteArray signature = signatureFor(c.scheme, signingKey(), kData);
  // The untouched signature has to pass first, or the failures below could have another cause than
  // the length.
  ASSERT_EQ(verify(c.scheme, kData, signature, key, "SHA256"), Ok);
  // For a 2048-bit key a signature has 256 bytes; these have 255, 257, 257 and 0. The zero byte in
  // front leaves the number the same, so it is the length that has to refuse it.
  for (const QByteArray& wrong :
       {signature.chopped(1), signature + '\0', QByteArray(1, '\0') + signature, QByteArray()}) {
    test::LogCapture capture;
    EXPECT_EQ(verify(c.scheme, kData, wrong, key, "SHA256"), SignatureVerificationFailed);
    EXPECT_EQ(capture.lines(log::Level::Error).size(), 1);
  }
}

TEST_P(SchemeTest, CorruptSignatureAndWrongKeyFailWithTheFailureLine) {
  const SchemeChoice& c = GetParam();
  const PublicKey key = containerOf(signingKey());
  QByteArray corrupt = signatureFor(c.scheme, signingKey(), kData);
  // Flips the lowest bit of byte 128 of 256. The leading bytes stay, so the number in practice
  // remains below the modulus and is refused for what it decrypts to.
  corrupt[corrupt.size() / 2] = static_cast<char>(corrupt[corrupt.size() / 2] ^ 0x01);
  const QByteArray byOtherKey = signatureFor(c.scheme, otherKey(), kData);

  for (const QByteArray& signature : {corrupt, byOtherKey}) {
    ERR_raise(ERR_LIB_USER, 1);  // a stale error of someone else
    test::LogCapture capture;
    EXPECT_EQ(verify(c.scheme, kData, signature, key, "SHA256"), SignatureVerificationFailed);
    EXPECT_TRUE(capture.contains(c.failureLine));
    EXPECT_TRUE(capture.contains("OpenSSL error from EVP_PKEY_verify"));
    // ERR_LIB_USER is 128 and, having no registered name, would be printed as lib(128).
    EXPECT_FALSE(capture.anyContains("lib(128)")) << "a stale error was reported";
    // The queue belongs to the thread, so an entry left here could turn up in the report of a
    // later, unrelated failure.
    EXPECT_EQ(ERR_peek_error(), 0UL) << "errors left in the queue";
  }
}

TEST_P(SchemeTest, EmptyContainerFails) {
  const SchemeChoice& c = GetParam();
  test::LogCapture capture;
  // 256 bytes would fit a 2048-bit key, so the empty container is what fails. The result is that
  // of a bad signature, not PublicKeyError.
  EXPECT_EQ(verify(c.scheme, kData, QByteArray(256, '\1'), PublicKey(), "SHA256"),
            SignatureVerificationFailed);
  EXPECT_TRUE(capture.contains("Public key not valid"));
}

INSTANTIATE_TEST_SUITE_P(Schemes, SchemeTest,
                         ::testing::Values(SchemeChoice{SignatureScheme::Pkcs1v15, kV15Failed,
                                                        "Pkcs1v15"},
                                           SchemeChoice{SignatureScheme::Pss, kPssFailed, "Pss"}),
                         [](const auto& param) { return std::string(param.param.label); });

TEST(VerifySignature, PssRecoversAnySaltLength) {
  const PublicKey key = containerOf(signingKey());
  // The verifier is not told the salt length and has to find it in the signature. The maximum for
  // 2048 bits and SHA-256 is 256 - 32 - 2 = 222 bytes.
  for (const int salt : {0, 20, 32, 64, RSA_PSS_SALTLEN_MAX}) {
    SCOPED_TRACE(salt);
    const QByteArray signature = test::signPss(signingKey(), kData, "SHA256", salt);
    EXPECT_EQ(verify(SignatureScheme::Pss, kData, signature, key, "SHA256"), Ok);
    EXPECT_EQ(verify(SignatureScheme::Pss, kData, signature, key, "SHA256",
                     digestOf(HashAlgorithm::Sha256, kData)),
              Ok);
    test::LogCapture capture;
    EXPECT_EQ(verify(SignatureScheme::Pss, kOtherData, signature, key, "SHA256"),
              SignatureVerificationFailed);
    EXPECT_TRUE(capture.contains(kPssFailed));
  }
}

TEST(VerifySignature, PssIsSha256WhateverHashIsNamed) {
  const PublicKey key = containerOf(signingKey());
  const QByteArray signature = test::signPss(signingKey(), kData, "SHA256", 32);
  // A SHA-384 digest of the sign request is no SHA-256 digest: hashed again.
  EXPECT_EQ(verify(SignatureScheme::Pss, kData, signature, key, "SHA384",
                   digestOf(HashAlgorithm::Sha384, kData)),
            Ok);
  // This digest has the 32 bytes of SHA-256 and is used as it stands, so it fails although the
  // data is right; the 48 bytes of SHA-384 above did not fit.
  EXPECT_EQ(verify(SignatureScheme::Pss, kData, signature, key, "SHA256",
                   digestOf(HashAlgorithm::Sha256, kOtherData)),
            SignatureVerificationFailed);
}

TEST(VerifySignature, SchemeMixUpsFail) {
  const PublicKey key = containerOf(signingKey());
  struct MixUp {
    QByteArray signature;
    SignatureScheme scheme;
    const char* hashName;
  };
  // Each signature is good for kData and this key, and only the scheme or the hash differs. The
  // third row is PSS on both sides, but made with SHA-384 where SHA-256 is checked.
  const MixUp mixUps[] = {
      {test::signPss(signingKey(), kData, "SHA256", 32), SignatureScheme::Pkcs1v15, "SHA256"},
      {test::signPkcs1v15(signingKey(), kData, "SHA256"), SignatureScheme::Pss, "SHA256"},
      {test::signPss(signingKey(), kData, "SHA384", 32), SignatureScheme::Pss, "SHA256"},
      {test::signPkcs1v15(signingKey(), kData, "SHA384"), SignatureScheme::Pkcs1v15, "SHA256"},
      {test::signPkcs1v15(signingKey(), kData, "SHA256"), SignatureScheme::Pkcs1v15, "SHA512"},
  };
  for (const MixUp& m : mixUps) {
    EXPECT_EQ(verify(m.scheme, kData, m.signature, key, m.hashName), SignatureVerificationFailed);
  }
}

TEST(VerifySignature, UnknownDigestNameFails) {
  const PublicKey key = containerOf(signingKey());
  const QByteArray signature = test::signPkcs1v15(signingKey(), kData, "SHA256");
  for (const char* name : {"", "NOTSET", "SHA-999"}) {
    test::LogCapture capture;
    EXPECT_EQ(verify(SignatureScheme::Pkcs1v15, kData, signature, key, name),
              SignatureVerificationFailed);
    EXPECT_TRUE(capture.contains("Error defining message digest type")) << name;
  }
}

TEST(VerifySignature, UndeterminedSchemeIsAnInternalError) {
  const PublicKey key = containerOf(signingKey());
  const QByteArray signature = test::signPkcs1v15(signingKey(), kData, "SHA256");
  // InternalError sets a scheme that was not chosen apart from a signature that does not verify;
  // the signature itself is good.
  for (const SignatureScheme scheme : {SignatureScheme::NotSet, static_cast<SignatureScheme>(3)}) {
    test::LogCapture capture;
    EXPECT_EQ(verify(scheme, kData, signature, key, "SHA256"), InternalError);
    EXPECT_TRUE(capture.contains("Undetermined signature scheme"));
  }
}

TEST(VerifySignature, PssValueNotBelowTheModulusCannotBeDecrypted) {
  const PublicKey key = containerOf(signingKey());
  test::LogCapture capture;
  // 256 bytes of 0xff make 2^2048 - 1, above the 2048-bit modulus, while RSA works on numbers
  // below it. The length fits, so the refusal comes from the recovery step and gives
  // PublicKeyError, where a corrupt signature below the modulus gives SignatureVerificationFailed.
  EXPECT_EQ(verify(SignatureScheme::Pss, kData, QByteArray(256, '\xff'), key, "SHA256"),
            PublicKeyError);
  EXPECT_TRUE(capture.contains("Couldn't decrypt RSA public key"));
  EXPECT_TRUE(capture.contains("OpenSSL error from EVP_PKEY_verify_recover"));
}

}  // namespace
}  // namespace zarn
