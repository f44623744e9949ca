// A returned key that proves nothing is refused before any signature is
// checked against it: with the exponent 1 a "signature" equal to the padded
// digest verifies (OpenSSL agrees, below), and an even exponent or a modulus
// below 2048 bits is no key to trust either. Such replies end the call as an
// invalid public key (0x00050000) and hand nothing out.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>
#include <string>

#include "completed_request_check.h"
#include "rsa_check.h"
#include "sign_call.h"
#include "signing_session.h"
#include "zarn.h"

namespace zarn::test {
namespace {

// EMSA-PKCS1-v1_5 of the SHA-256 digest of data, as long as the modulus:
// under the exponent 1 this is its own signature.
QByteArray paddedSha256Digest(const QByteArray& data, int modulusBytes) {
  const QByteArray digestInfo =
      QByteArray::fromHex("3031300d060960864801650304020105000420") + digestOf("SHA256", data);
  QByteArray encoded("\x00\x01", 2);
  encoded.append(QByteArray(modulusBytes - 3 - digestInfo.size(), '\xff'));
  encoded.append('\0');
  encoded.append(digestInfo);
  return encoded;
}

QString base64(const QByteArray& bytes) { return QString::fromLatin1(bytes.toBase64()); }

class WeakKey : public SigningSession {
 protected:
  // The next sign request is answered as resolved with these numbers.
  void answerResolved(const QByteArray& modulus, const QByteArray& exponent,
                      const QByteArray& signature) {
    const QJsonObject request{{"id", "r-weak-key"},
                              {"status", "resolved"},
                              {"signature", base64(signature)},
                              {"modulus", base64(modulus)},
                              {"exponent", base64(exponent)}};
    server().answerNext("POST", "P1", QJsonObject{{"sign_request", request}});
  }

  // A hash-mode SHA-256 sign operation of builder's whose key the server
  // makes with `keySize` bits; returns its GUID.
  QByteArray addSignOperation(int keyId, int keySize, int pendingPolls = 0) {
    const QByteArray guid = QByteArray("9b2e4c60-1f3a-4d5b-8e7c-0a1b2c3d5e") +
                            QByteArray::number(keyId).rightJustified(2, '0');
    QJsonObject data = server().data();
    QJsonArray operations = data.value(QLatin1String("sign_operations")).toArray();
    operations.append(
        QJsonObject{{"name", QStringLiteral("weak-%1").arg(keyId)},
                    {"guid", QString::fromLatin1(guid)},
                    {"project", devdata::kFirmwareGuid},
                    {"key_id", keyId},
                    {"content_id", QStringLiteral("0e%1").arg(keyId)},
                    {"key_size", keySize},
                    {"payload_required", false},
                    {"hashing_algorithm", "SHA256"},
                    {"pending_polls", pendingPolls},
                    {"permissions", QJsonObject{{devdata::kBuilder, QJsonArray{"signers"}}}}});
    data.insert(QLatin1String("sign_operations"), operations);
    server().setData(data);
    return guid;
  }
};

struct ExponentCase {
  const char* name;
  const char* exponentHex;
  unsigned code;
};

void PrintTo(const ExponentCase& c, std::ostream* os) { *os << c.name; }

class WeakExponent : public WeakKey, public ::testing::WithParamInterface<ExponentCase> {};

TEST_P(WeakExponent, IsRefusedBeforeTheSignatureIsChecked) {
  const ExponentCase& c = GetParam();
  const QByteArray data = releaseImage();
  const QByteArray modulus(256, '\xff');  // odd, 2048 bits
  const QByteArray exponent = QByteArray::fromHex(c.exponentHex);
  const QByteArray signature = paddedSha256Digest(data, static_cast<int>(modulus.size()));
  answerResolved(modulus, exponent, signature);

  const SignOutcome outcome =
      signBinary(config(), {devdata::kSha256.guid, "RSA_PKCS", "SHA256", data});

  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.code, c.code) << std::hex << outcome.code;
  EXPECT_FALSE(outcome.handedOut);
  // Only the presence of the line is looked for: other tests of this program
  // may write to the same log meanwhile.
  if (c.code == ZARN_CODE_PUBLIC_KEY_ERROR) {
    EXPECT_TRUE(newLogText().contains(QStringLiteral("Public key refused:")))
        << newLogText().toStdString();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Exponents, WeakExponent,
    ::testing::Values(ExponentCase{"One", "01", ZARN_CODE_PUBLIC_KEY_ERROR},
                      ExponentCase{"Two", "02", ZARN_CODE_PUBLIC_KEY_ERROR},
                      ExponentCase{"Zero", "00", ZARN_CODE_PUBLIC_KEY_ERROR},
                      ExponentCase{"Even65536", "010000", ZARN_CODE_PUBLIC_KEY_ERROR},
                      // A sound exponent reaches the verifier, which refuses the forgery.
                      ExponentCase{"ThreeIsVerified", "03",
                                   ZARN_CODE_SIGNATURE_VERIFICATION_FAILED}),
    [](const auto& param) { return std::string(param.param.name); });

// What the refusal protects against: the forged reply is a valid signature
// for OpenSSL too.
TEST(ExponentOne, PaddedDigestVerifiesForOpenSsl) {
  const QByteArray data = releaseImage();
  const QByteArray modulus(256, '\xff');
  const PkeyPtr key = keyFromNumbers(modulus, QByteArray::fromHex("01"));
  ASSERT_TRUE(key);
  EXPECT_TRUE(signatureVerifies(key.get(), RsaPadding::Pkcs1v15, "SHA256", data,
                                paddedSha256Digest(data, 256)));
}

struct ModulusCase {
  const char* name;
  int keyId;
  int keySize;
  bool accepted;
};

void PrintTo(const ModulusCase& c, std::ostream* os) { *os << c.name; }

class ServerKeySize : public WeakKey, public ::testing::WithParamInterface<ModulusCase> {};

// The server signs for real with its key of that size; a short key is
// refused all the same.
TEST_P(ServerKeySize, BelowTwoThousandFortyEightBitsIsRefused) {
  const ModulusCase& c = GetParam();
  const QByteArray guid = addSignOperation(c.keyId, c.keySize);
  const QByteArray data = releaseImage();

  const SignOutcome outcome = signBinary(config(), {guid.constData(), "RSA_PKCS", "SHA256", data});

  EXPECT_EQ(signPosts(server()).size(), 1u);
  if (c.accepted) {
    EXPECT_EQ(outcome.code, ZARN_CODE_SIGNED_SYNCHRONOUSLY) << std::hex << outcome.code;
    expectServedKeyAndValidSignature(outcome, RsaPadding::Pkcs1v15, "SHA256", data);
    return;
  }
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.code, ZARN_CODE_PUBLIC_KEY_ERROR) << std::hex << outcome.code;
  EXPECT_FALSE(outcome.handedOut);
  EXPECT_TRUE(newLogText().contains(
      QStringLiteral("Public key refused: the modulus has %1 bits").arg(c.keySize)))
      << newLogText().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Sizes, ServerKeySize,
                         ::testing::Values(ModulusCase{"Bits1024", 71, 1024, false},
                                           ModulusCase{"Bits2047", 72, 2047, false},
                                           ModulusCase{"Bits2048", 73, 2048, true}),
                         [](const auto& param) { return std::string(param.param.name); });

// A request that completes later is read through the same check.
TEST_F(WeakKey, ShortKeyOfARequestFetchedByIdIsRefused) {
  const QByteArray guid = addSignOperation(74, 1024, 1);
  const SignOutcome pending =
      signBinary(config(), {guid.constData(), "RSA_PKCS", "SHA256", releaseImage()});
  ASSERT_EQ(pending.code, ZARN_CODE_SIGNED_ASYNCHRONOUSLY) << std::hex << pending.code;
  const QByteArray id = pending.request().value(QLatin1String("id")).toString().toLatin1();

  ASSERT_EQ(fetchRequestId(config(), id).code, ZARN_CODE_SIGNED_ASYNCHRONOUSLY)
      << "the one pending poll";

  const SignOutcome resolved = fetchRequestId(config(), id);

  EXPECT_EQ(resolved.status, 1);
  EXPECT_EQ(resolved.code, ZARN_CODE_PUBLIC_KEY_ERROR) << std::hex << resolved.code;
  EXPECT_FALSE(resolved.handedOut);
}

}  // namespace
}  // namespace zarn::test
