// KVB::fetch_public_key end to end: the key of a Key ID as PKCS#1 DER or
// PEM text, checked with OpenSSL against what the server sent, and the
// caller's buffer filled only when the whole key fits.
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <vector>

#include "devserver.h"
#include "kvb_host.h"
#include "rsa_check.h"
#include "zarnlib.h"

namespace zarn::test {
namespace {

namespace dd = devdata;

constexpr unsigned kInvalidInput = 0x00010002;
constexpr unsigned kPublicKeyNotFound = 0x00050003;
constexpr unsigned kInternalError = 0xFFFF0003;
constexpr unsigned kValidationFailed = 0xFFFF0004;
constexpr unsigned char kUntouched = 0xA5;

struct KeyCall {
  int status = -1;
  unsigned code = 0;
  unsigned length = 0;  // *publicKeyLength after the call
  std::vector<unsigned char> buffer;
  QByteArray bytes() const {
    return QByteArray(reinterpret_cast<const char*>(buffer.data()), static_cast<int>(length));
  }
};

KeyCall fetchKey(const KvbHost& host, unsigned keyId, int format, unsigned capacity = 4096) {
  KeyCall call;
  call.buffer.assign(capacity, kUntouched);
  call.length = capacity;
  int code = -1;
  call.status = KVB::fetch_public_key(dd::kFirmwareSpid, &keyId, format, call.buffer.data(),
                                      &call.length, host.config(), &code);
  call.code = static_cast<unsigned>(code);
  return call;
}

bool untouched(const std::vector<unsigned char>& buffer) {
  for (unsigned char byte : buffer) {
    if (byte != kUntouched) {
      return false;
    }
  }
  return true;
}

class KvbPublicKey : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(host_.login(dd::kBuilder, dd::kBuilderPassword)); }

  // Serves a public key reply with the numbers of a key made here.
  GeneratedKey serveGeneratedKey() {
    GeneratedKey key = generateRsaKey();
    host_.answer(
        "P6", {{QStringLiteral("found"), true},
               {QStringLiteral("message"), QStringLiteral("Public key found")},
               {QStringLiteral("modulus"), QString::fromLatin1(key.numbers.modulus.toBase64())},
               {QStringLiteral("exponent"), QString::fromLatin1(key.numbers.exponent.toBase64())}});
    return key;
  }

  KvbHost host_;
};

TEST_F(KvbPublicKey, KeyTypeOneIsThePkcs1DerOfTheServedNumbers) {
  const GeneratedKey served = serveGeneratedKey();
  ASSERT_FALSE(served.der.isEmpty());

  const KeyCall call = fetchKey(host_, 1, 1);

  ASSERT_EQ(call.status, 0);
  ASSERT_EQ(call.code, 0u) << std::hex << call.code;
  EXPECT_EQ(call.bytes(), served.der);
  RsaNumbers numbers;
  ASSERT_TRUE(numbersFromPkcs1Der(call.bytes(), numbers));
  EXPECT_EQ(numbers, served.numbers);
}

TEST_F(KvbPublicKey, KeyTypeZeroIsPemTextOfTheServedKey) {
  const GeneratedKey served = serveGeneratedKey();

  const KeyCall call = fetchKey(host_, 1, 0);

  ASSERT_EQ(call.status, 0);
  ASSERT_EQ(call.code, 0u) << std::hex << call.code;
  EXPECT_TRUE(call.bytes().startsWith("-----BEGIN PUBLIC KEY-----\n"))
      << call.bytes().toStdString();
  RsaNumbers numbers;
  ASSERT_TRUE(numbersFromPem(call.bytes(), numbers)) << call.bytes().toStdString();
  EXPECT_EQ(numbers, served.numbers);
}

TEST_F(KvbPublicKey, FetchedKeyVerifiesASignatureMadeUnderTheSameKeyId) {
  const QByteArray data = QByteArrayLiteral("firmware image 1.2.3");
  unsigned keyId = static_cast<unsigned>(dd::kSha256.keyId);
  const auto length = static_cast<unsigned>(data.size());
  char* result = nullptr;
  int code = -1;
  KVB::sign_binary(dd::kFirmwareSpid, &keyId, dd::kSha256.contentId,
                   reinterpret_cast<const unsigned char*>(data.constData()), &length, &result,
                   host_.config(), "release.bin", &length, &code);
  ASSERT_EQ(static_cast<unsigned>(code), 2u) << std::hex << code;
  const QJsonObject request = QJsonDocument::fromJson(takeText(result))
                                  .object()
                                  .value(QStringLiteral("sign_request"))
                                  .toObject();
  const QByteArray signature =
      QByteArray::fromBase64(request.value(QStringLiteral("signature")).toString().toLatin1());

  const KeyCall call = fetchKey(host_, keyId, 1);

  ASSERT_EQ(call.code, 0u) << std::hex << call.code;
  EXPECT_TRUE(verifyPkcs1(call.bytes(), "SHA256", data, signature));
}

// Neither key type may hand back a placeholder in place of a key.
TEST_F(KvbPublicKey, FoundReplyWithoutKeyNumbersGivesNoKey) {
  for (const int format : {1, 0}) {
    SCOPED_TRACE(format);
    host_.answer("P6", {{QStringLiteral("found"), true}});

    const KeyCall call = fetchKey(host_, 1, format);

    EXPECT_EQ(call.status, 1);
    EXPECT_EQ(call.code, kInternalError) << std::hex << call.code;
    EXPECT_TRUE(untouched(call.buffer));
  }
  EXPECT_TRUE(
      host_.logContains(QStringLiteral("Cannot encode public key. The object does not exist.")));
}

TEST_F(KvbPublicKey, UnknownKeyIdIsNotFoundWithTheServersMessage) {
  const KeyCall call = fetchKey(host_, 99, 1);

  EXPECT_EQ(call.status, 1);
  EXPECT_EQ(call.code, kPublicKeyNotFound) << std::hex << call.code;
  EXPECT_TRUE(host_.logContains(
      QStringLiteral("Server message: \"No public key with this Key ID in the project\"")));
  EXPECT_TRUE(untouched(call.buffer));
}

TEST_F(KvbPublicKey, FoundGivenAsTextIsNotFound) {
  const GeneratedKey key = generateRsaKey();
  host_.answer(
      "P6", {{QStringLiteral("found"), QStringLiteral("true")},
             {QStringLiteral("modulus"), QString::fromLatin1(key.numbers.modulus.toBase64())},
             {QStringLiteral("exponent"), QString::fromLatin1(key.numbers.exponent.toBase64())}});

  const KeyCall call = fetchKey(host_, 1, 1);

  EXPECT_EQ(call.status, 1);
  EXPECT_EQ(call.code, kPublicKeyNotFound) << std::hex << call.code;
  EXPECT_TRUE(host_.logContains(QStringLiteral("Server message: No message provided")));
  EXPECT_TRUE(untouched(call.buffer));
}

TEST_F(KvbPublicKey, BufferOfExactlyTheKeySizeIsFilled) {
  const GeneratedKey served = serveGeneratedKey();
  const auto size = static_cast<unsigned>(served.der.size());

  const KeyCall call = fetchKey(host_, 1, 1, size);

  ASSERT_EQ(call.code, 0u) << std::hex << call.code;
  EXPECT_EQ(call.length, size);
  EXPECT_EQ(call.bytes(), served.der);
}

TEST_F(KvbPublicKey, BufferOneByteTooSmallIsLeftUntouched) {
  const GeneratedKey served = serveGeneratedKey();
  const auto capacity = static_cast<unsigned>(served.der.size()) - 1;

  const KeyCall call = fetchKey(host_, 1, 1, capacity);

  EXPECT_EQ(call.status, 1);
  EXPECT_EQ(call.code, kInternalError) << std::hex << call.code;
  EXPECT_EQ(call.length, capacity);
  EXPECT_TRUE(untouched(call.buffer));
}

TEST_F(KvbPublicKey, KeyTypeTwoIsRejectedAfterTheKeyWasFound) {
  const KeyCall call = fetchKey(host_, 1, 2);

  EXPECT_EQ(call.status, 1);
  EXPECT_EQ(call.code, kValidationFailed) << std::hex << call.code;
  EXPECT_EQ(host_.gets("P6").size(), 1u);
  EXPECT_TRUE(host_.logContains(QStringLiteral("Unknown key type")));
  EXPECT_TRUE(untouched(call.buffer));
}

TEST_F(KvbPublicKey, NullLengthIsInvalidInputAndWritesNothing) {
  std::vector<unsigned char> buffer(4096, kUntouched);
  unsigned keyId = 1;
  int code = -1;

  const int status = KVB::fetch_public_key(dd::kFirmwareSpid, &keyId, 1, buffer.data(), nullptr,
                                           host_.config(), &code);

  EXPECT_EQ(status, 1);
  EXPECT_EQ(static_cast<unsigned>(code), kInvalidInput) << std::hex << code;
  EXPECT_TRUE(untouched(buffer));
  EXPECT_TRUE(host_.gets("P3").empty());
}

TEST_F(KvbPublicKey, NullKeyIdIsInvalidInput) {
  std::vector<unsigned char> buffer(4096, kUntouched);
  auto length = static_cast<unsigned>(buffer.size());
  int code = -1;

  const int status = KVB::fetch_public_key(dd::kFirmwareSpid, nullptr, 1, buffer.data(), &length,
                                           host_.config(), &code);

  EXPECT_EQ(status, 1);
  EXPECT_EQ(static_cast<unsigned>(code), kInvalidInput) << std::hex << code;
  EXPECT_EQ(length, buffer.size());
  EXPECT_TRUE(untouched(buffer));
}

}  // namespace
}  // namespace zarn::test
