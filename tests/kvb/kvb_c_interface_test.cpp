// The KVB calls of the C interface: the public key with a size_t length that
// can ask for the size first, signing by SPID, Key ID and Content ID, and the
// permissions in the KVB layout, each the same as the C++ interface's.
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <string>
#include <vector>

#include "devserver.h"
#include "kvb_host.h"
#include "rsa_check.h"
#include "zarn.h"
#include "zarnlib.h"

namespace zarn::test {
namespace {

namespace dd = devdata;

// Fills buffers before a call. It is not zero, so that a library that merely cleared the buffer
// would be noticed too.
constexpr unsigned char kUntouched = 0xA5;

// Result of one key fetch. The length goes in as the capacity and comes out as the size the
// library reports, so bytes() may only be used when the call succeeded with a buffer; after a
// refused call the length can exceed the buffer.
struct KeyCall {
  int status = -1;
  unsigned code = 0;
  size_t length = 0;
  std::vector<unsigned char> buffer;  // empty: a null buffer was passed
  QByteArray bytes() const {
    return QByteArray(reinterpret_cast<const char*>(buffer.data()), static_cast<int>(length));
  }
};

// With nullBuffer the vector stays empty and a null pointer is passed, while the capacity still
// goes in as the length.
KeyCall fetchKey(const KvbHost& host, int keyType, size_t capacity, bool nullBuffer = false) {
  KeyCall call;
  if (!nullBuffer) call.buffer.assign(capacity, kUntouched);
  call.length = capacity;
  int code = -1;
  call.status =
      zarn_kvb_fetch_public_key(host.config(), dd::kFirmwareSpid, 1, keyType,
                                nullBuffer ? nullptr : call.buffer.data(), &call.length, &code);
  // Unsigned, so that codes with the top bit set compare equal to the ZARN_CODE constants.
  call.code = static_cast<unsigned>(code);
  return call;
}

bool untouched(const std::vector<unsigned char>& buffer) {
  for (unsigned char byte : buffer) {
    if (byte != kUntouched) return false;
  }
  return true;
}

class KvbCInterface : public ::testing::Test {
 protected:
  // A failed assertion here keeps the test body from running, so the tests can rely on the login.
  void SetUp() override { ASSERT_TRUE(host_.login(dd::kBuilder, dd::kBuilderPassword)); }

  // Makes the server answer the key request "P6" with a key pair made for this test. The caller
  // gets the same pair back and can compare the library's output with it byte by byte.
  GeneratedKey serveGeneratedKey() {
    GeneratedKey key = generateKeyPair();
    host_.answer(
        "P6", {{QStringLiteral("found"), true},
               {QStringLiteral("modulus"), QString::fromLatin1(key.numbers.modulus.toBase64())},
               {QStringLiteral("exponent"), QString::fromLatin1(key.numbers.exponent.toBase64())}});
    return key;
  }

  KvbHost host_;
};

// The two-step use a C caller makes of it: ask for the size, then fetch.
TEST_F(KvbCInterface, NullBufferAsksForTheSizeThatTheKeyThenFills) {
  // The size is asked for again in each round, since the PEM text of a key is longer than its DER
  // bytes.
  for (const int keyType : {ZARN_KEY_DER, ZARN_KEY_PEM}) {
    SCOPED_TRACE(keyType);
    const KeyCall size = fetchKey(host_, keyType, 0, true);
    ASSERT_EQ(size.status, ZARN_STATUS_OK);
    ASSERT_EQ(size.code, ZARN_CODE_OK) << std::hex << size.code;
    ASSERT_GT(size.length, 0u);

    // The buffer has exactly the reported size, so the library may not ask for more, such as room
    // for a zero byte after the PEM text.
    const KeyCall key = fetchKey(host_, keyType, size.length);
    ASSERT_EQ(key.status, ZARN_STATUS_OK) << zarn_last_error();
    EXPECT_EQ(key.length, size.length);
    RsaNumbers numbers;
    // Equal lengths say nothing about the content, so the bytes are also parsed in the format that
    // was asked for.
    EXPECT_TRUE(keyType == ZARN_KEY_DER ? numbersFromPkcs1Der(key.bytes(), numbers)
                                        : numbersFromPem(key.bytes(), numbers));
  }
}

TEST_F(KvbCInterface, TooSmallBufferLearnsTheSizeAndIsLeftUntouched) {
  const GeneratedKey served = serveGeneratedKey();
  const auto needed = static_cast<size_t>(served.der.size());

  // One byte short is the tightest case: a key of 270 bytes gets a buffer of 269 and must report
  // 270 without writing part of it.
  const KeyCall call = fetchKey(host_, ZARN_KEY_DER, needed - 1);

  EXPECT_EQ(call.status, ZARN_STATUS_FAILED);
  EXPECT_EQ(call.code, ZARN_CODE_INTERNAL_ERROR) << std::hex << call.code;
  EXPECT_EQ(call.length, needed);
  EXPECT_TRUE(untouched(call.buffer));
  EXPECT_STREQ(zarn_last_error(), "Output size for input argument with id 7 is too big");
}

TEST_F(KvbCInterface, KeyIsTheOneTheCppInterfaceGives) {
  const GeneratedKey served = serveGeneratedKey();
  // Far more room than the key needs; the length that comes back cuts bytes() to the key itself.
  const KeyCall c = fetchKey(host_, ZARN_KEY_DER, 4096);
  ASSERT_EQ(c.status, ZARN_STATUS_OK) << zarn_last_error();
  EXPECT_EQ(c.bytes(), served.der);

  // The served answer stays in place for the second call.
  std::vector<unsigned char> buffer(4096);
  // The C++ call takes an unsigned int where the C call takes a size_t; here too it holds the
  // capacity before and the size after.
  unsigned int length = 4096;
  unsigned int keyId = 1;
  int code = -1;
  ASSERT_EQ(KVB::fetch_public_key(dd::kFirmwareSpid, &keyId, 1, buffer.data(), &length,
                                  host_.config(), &code),
            0);
  EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(buffer.data()), static_cast<int>(length)),
            c.bytes());
}

TEST_F(KvbCInterface, NullLengthIsInvalidInputAndNothingIsSent) {
  // The login has already sent requests, so the list is emptied first for the check at the end to
  // mean anything.
  host_.server().clearRequests();
  unsigned char buffer[16];
  int code = -1;
  EXPECT_EQ(zarn_kvb_fetch_public_key(host_.config(), dd::kFirmwareSpid, 1, ZARN_KEY_DER, buffer,
                                      nullptr, &code),
            ZARN_STATUS_FAILED);
  EXPECT_EQ(static_cast<unsigned>(code), ZARN_CODE_INVALID_INPUT);
  EXPECT_TRUE(host_.server().requests().empty());
}

TEST_F(KvbCInterface, SignBinaryIdentifiesTheOperationAndTheSignatureVerifies) {
  const QByteArray data = QByteArrayLiteral("firmware image 1.2.3");
  char* result = nullptr;
  int code = -1;

  // The 20 after the file name equals the length of the data, "firmware image 1.2.3".
  const int status = zarn_kvb_sign_binary(
      host_.config(), dd::kFirmwareSpid, static_cast<uint32_t>(dd::kSha256.keyId),
      dd::kSha256.contentId, reinterpret_cast<const unsigned char*>(data.constData()),
      static_cast<size_t>(data.size()), &result, "release.bin", 20, &code);
  // Copied and released before the first assertion, so that a failing one does not leak the
  // result. The pointer can still be null after a failed call.
  const QByteArray text = result != nullptr ? QByteArray(result) : QByteArray();
  zarn_free(result);

  ASSERT_EQ(status, ZARN_STATUS_OK) << zarn_last_error();
  EXPECT_EQ(static_cast<unsigned>(code), ZARN_CODE_SIGNED_SYNCHRONOUSLY);
  const QJsonObject document = QJsonDocument::fromJson(text).object();
  const QJsonObject request = document.value(QStringLiteral("sign_request")).toObject();
  EXPECT_EQ(request.value(QStringLiteral("sign_operation_guid")).toString(),
            QLatin1String(dd::kSha256.guid));
  // The response carries the key as Base64 of its PKCS#1 DER form, so the signature can be checked
  // from the response and the original data alone.
  const QByteArray der = QByteArray::fromBase64(
      document.value(QStringLiteral("public_key")).toObject().value("value").toString().toLatin1());
  const QByteArray signature =
      QByteArray::fromBase64(request.value(QStringLiteral("signature")).toString().toLatin1());
  EXPECT_TRUE(signatureVerifies(keyFromPkcs1Der(der).get(), RsaPadding::Pkcs1v15, "SHA256", data,
                                signature));
}

TEST_F(KvbCInterface, PermissionsAreTheKvbLayoutOfTheCppInterface) {
  char* fromC = nullptr;
  char* fromCpp = nullptr;
  int code = -1;
  ASSERT_EQ(zarn_kvb_fetch_user_permissions(host_.config(), &fromC, &code), ZARN_STATUS_OK);
  ASSERT_EQ(KVB::fetch_user_permissions(&fromCpp, host_.config(), &code), 0);
  // Parsed before the texts are freed. Comparing documents rather than texts ignores spacing and
  // the order of keys.
  const QJsonDocument c = QJsonDocument::fromJson(fromC);
  const QJsonDocument cpp = QJsonDocument::fromJson(fromCpp);
  zarn_free(fromC);
  zarn_free(fromCpp);  // zarn_free releases the C++ interface's outputs as well
  // Two texts that both failed to parse would compare equal, so one of them has to be an object.
  EXPECT_TRUE(c.isObject());
  EXPECT_EQ(c, cpp);
}

}  // namespace
}  // namespace zarn::test
