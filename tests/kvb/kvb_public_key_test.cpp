// KVB::fetch_public_key end to end: the key of a Key ID as PKCS#1 DER or
// PEM text, checked with OpenSSL against what the server sent, and the
// caller's buffer filled only when the whole key fits.
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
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

// A fill value other than zero, so that a call which merely clears the buffer is noticed too.
constexpr unsigned char kUntouched = 0xA5;

// Result of one fetch. length has two roles: the capacity goes in through it and the size of the
// key comes out, while buffer keeps its full capacity so that the tests can look at all of it.
struct KeyCall {
  int status = -1;
  unsigned code = 0;
  unsigned length = 0;  // *publicKeyLength after the call
  std::vector<unsigned char> buffer;
  // Copies the first length bytes, not the whole buffer. It therefore needs a length no larger
  // than the buffer, which holds after a successful call and also after a refused one that leaves
  // the capacity in place.
  QByteArray bytes() const {
    return QByteArray(reinterpret_cast<const char*>(buffer.data()), static_cast<int>(length));
  }
};

// Asks for a key of the Firmware project; format 1 gives DER and 0 gives PEM. The buffer is filled
// with kUntouched and has exactly the capacity that is announced, so the boundary tests can shrink
// both with a single argument.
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

// A single differing byte is enough for false, which also catches a key that was written in part
// before the call failed.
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
    // The pair is new for each call, so no fixed key can satisfy the tests. It is returned because
    // the caller needs the DER and the numbers to compare with what the client hands out.
    GeneratedKey key = generateKeyPair();
    host_.answer(
        "P6", {{QStringLiteral("found"), true},
               {QStringLiteral("message"), QStringLiteral("Public key found")},
               {QStringLiteral("modulus"), QString::fromLatin1(key.numbers.modulus.toBase64())},
               {QStringLiteral("exponent"), QString::fromLatin1(key.numbers.exponent.toBase64())}});
    return key;
  }

  // Serves a found public key reply with these texts as "modulus" and
  // "exponent".
  void serveKeyTexts(const QString& modulus, const QString& exponent) {
    // Leaves out "message" and passes the texts on unchecked, so a test can serve Base64 that is
    // malformed or that encodes an unusable number.
    host_.answer("P6", {{QStringLiteral("found"), true},
                        {QStringLiteral("modulus"), modulus},
                        {QStringLiteral("exponent"), exponent}});
  }

  KvbHost host_;
};

TEST_F(KvbPublicKey, KeyTypeOneIsThePkcs1DerOfTheServedNumbers) {
  const GeneratedKey served = serveGeneratedKey();
  // Stops here if no key could be generated, before an empty byte array becomes the expected
  // value.
  ASSERT_FALSE(served.der.isEmpty());

  const KeyCall call = fetchKey(host_, 1, 1);

  ASSERT_EQ(call.status, 0);
  ASSERT_EQ(call.code, 0u) << std::hex << call.code;
  // Equality of the bytes already fixes the encoding. Reading the numbers back shows in addition
  // that the result parses as PKCS#1 and holds the modulus and exponent that were served.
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
  // "BEGIN PUBLIC KEY" heads a SubjectPublicKeyInfo structure, whereas PKCS#1 in PEM would say
  // "BEGIN RSA PUBLIC KEY". Key type 0 is thus more than the DER of key type 1 in Base64, and it
  // needs its own reader below.
  EXPECT_TRUE(call.bytes().startsWith("-----BEGIN PUBLIC KEY-----\n"))
      << call.bytes().toStdString();
  RsaNumbers numbers;
  ASSERT_TRUE(numbersFromPem(call.bytes(), numbers)) << call.bytes().toStdString();
  EXPECT_EQ(numbers, served.numbers);
}

// No reply is prepared here, so both the signature and the key come from the development server's
// own data. One keyId variable serves both calls, which ties the key that is fetched to the one
// that signed.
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
  // The signature travels as Base64 text inside "sign_request". If the member were absent, this
  // would yield empty bytes and the verification at the end would fail.
  const QByteArray signature =
      QByteArray::fromBase64(request.value(QStringLiteral("signature")).toString().toLatin1());

  const KeyCall call = fetchKey(host_, keyId, 1);

  ASSERT_EQ(call.code, 0u) << std::hex << call.code;
  // The key object is a temporary that lives until the end of the full expression, so the pointer
  // from get() stays valid throughout the verification.
  EXPECT_TRUE(signatureVerifies(keyFromPkcs1Der(call.bytes()).get(), RsaPadding::Pkcs1v15, "SHA256",
                                data, signature));
}

// Neither key type may hand back a placeholder in place of a key.
TEST_F(KvbPublicKey, FoundReplyWithoutKeyNumbersGivesNoKey) {
  // A reply that says "found" but holds no numbers ends as an internal error for DER and PEM
  // alike. Numbers that are present but unusable give ZARN_CODE_PUBLIC_KEY_ERROR instead, as the
  // parameterized tests below check.
  for (const int format : {1, 0}) {
    SCOPED_TRACE(format);
    host_.answer("P6", {{QStringLiteral("found"), true}});

    const KeyCall call = fetchKey(host_, 1, format);

    EXPECT_EQ(call.status, 1);
    EXPECT_EQ(call.code, ZARN_CODE_INTERNAL_ERROR) << std::hex << call.code;
    EXPECT_TRUE(untouched(call.buffer));
  }
  EXPECT_TRUE(
      host_.logContains(QStringLiteral("Cannot encode public key. The object does not exist.")));
}

// Key ID 99 goes to the server without a prepared reply, so the message looked for in the log is
// the server's own text, passed on in quotes.
TEST_F(KvbPublicKey, UnknownKeyIdIsNotFoundWithTheServersMessage) {
  const KeyCall call = fetchKey(host_, 99, 1);

  EXPECT_EQ(call.status, 1);
  EXPECT_EQ(call.code, ZARN_CODE_PUBLIC_KEY_NOT_FOUND) << std::hex << call.code;
  EXPECT_TRUE(host_.logContains(
      QStringLiteral("Server message: \"No public key with this Key ID in the project\"")));
  EXPECT_TRUE(untouched(call.buffer));
}

TEST_F(KvbPublicKey, FoundGivenAsTextIsNotFound) {
  const GeneratedKey key = generateKeyPair();
  // Modulus and exponent are valid, so the refusal can only come from "found" being the text
  // "true" and not the boolean. The reply has no "message" either, hence the fallback text
  // expected in the log.
  host_.answer(
      "P6", {{QStringLiteral("found"), QStringLiteral("true")},
             {QStringLiteral("modulus"), QString::fromLatin1(key.numbers.modulus.toBase64())},
             {QStringLiteral("exponent"), QString::fromLatin1(key.numbers.exponent.toBase64())}});

  const KeyCall call = fetchKey(host_, 1, 1);

  EXPECT_EQ(call.status, 1);
  EXPECT_EQ(call.code, ZARN_CODE_PUBLIC_KEY_NOT_FOUND) << std::hex << call.code;
  EXPECT_TRUE(host_.logContains(QStringLiteral("Server message: No message provided")));
  EXPECT_TRUE(untouched(call.buffer));
}

TEST_F(KvbPublicKey, BufferOfExactlyTheKeySizeIsFilled) {
  const GeneratedKey served = serveGeneratedKey();
  const auto size = static_cast<unsigned>(served.der.size());

  // The capacity equals the DER size, the smallest buffer that must still be accepted. Together
  // with the next test this pins the limit to the byte.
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
  EXPECT_EQ(call.code, ZARN_CODE_INTERNAL_ERROR) << std::hex << call.code;
  // The length keeps the capacity that was passed in and isn't set to the size needed, so a caller
  // can't learn the required size from a refused call.
  EXPECT_EQ(call.length, capacity);
  EXPECT_TRUE(untouched(call.buffer));
}

TEST_F(KvbPublicKey, KeyTypeTwoIsRejectedAfterTheKeyWasFound) {
  const KeyCall call = fetchKey(host_, 1, 2);

  EXPECT_EQ(call.status, 1);
  EXPECT_EQ(call.code, ZARN_CODE_VALIDATION_FAILED) << std::hex << call.code;
  // One request for the key shows that the type is judged after the fetch. Moving that check to
  // the front would make this count 0.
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
  EXPECT_EQ(static_cast<unsigned>(code), ZARN_CODE_INVALID_INPUT) << std::hex << code;
  EXPECT_TRUE(untouched(buffer));
  // Refused before the project search, the P3 request, which would otherwise be the first step
  // towards the key.
  EXPECT_TRUE(host_.gets("P3").empty());
}

TEST_F(KvbPublicKey, NullKeyIdIsInvalidInput) {
  std::vector<unsigned char> buffer(4096, kUntouched);
  auto length = static_cast<unsigned>(buffer.size());
  int code = -1;

  const int status = KVB::fetch_public_key(dd::kFirmwareSpid, nullptr, 1, buffer.data(), &length,
                                           host_.config(), &code);

  EXPECT_EQ(status, 1);
  EXPECT_EQ(static_cast<unsigned>(code), ZARN_CODE_INVALID_INPUT) << std::hex << code;
  // The length must still be 4096: a refused call changes neither the buffer nor the length.
  EXPECT_EQ(length, buffer.size());
  EXPECT_TRUE(untouched(buffer));
}

// ---- what a public key reply must hold to be handed out ------------------

// Both key types build the key from the reply, so both must refuse alike.
const int kKeyTypes[] = {1, 0};

// Holds functions instead of finished texts because the key is generated while the test runs, long
// after the table is built. Each case damages one of the two texts and passes the other through
// same().
struct BrokenBase64Case {
  const char* name;
  // Turns the Base64 texts of a generated key's numbers into the reply's.
  QString (*modulus)(const QString& text);
  QString (*exponent)(const QString& text);
};

void PrintTo(const BrokenBase64Case& c, std::ostream* os) { *os << c.name; }

QString same(const QString& text) { return text; }
// Swaps the two characters in which the alphabets differ and keeps any "=" padding, so the
// alphabet is the only thing wrong with the text.
QString urlSafe(const QString& text) {
  return QString(text)
      .replace(QLatin1Char('+'), QLatin1Char('-'))
      .replace(QLatin1Char('/'), QLatin1Char('_'));
}
// Position 8 lies between two groups of four characters. A decoder that skips blanks would get the
// original number back, so this case shows that such leniency isn't accepted even when it does no
// harm to the value.
QString withBlank(const QString& text) { return QString(text).insert(8, QLatin1Char(' ')); }
QString withLineBreak(const QString& text) { return QString(text).insert(64, QLatin1Char('\n')); }
// Also applied to exponents, whose text can be very short: the bytes 01 00 01 encode as "AQAB", so
// the star then lands at the end.
QString withStar(const QString& text) { return QString(text).insert(4, QLatin1Char('*')); }
// "AQ==" is complete Base64 for the single byte 01. Placed in front, it leaves padding in the
// middle of a text whose length is still a multiple of four, so a check of the length alone
// wouldn't notice it.
QString withInnerPadding(const QString& text) { return QStringLiteral("AQ==") + text; }
// Adds one character too many: "AQAB" becomes "AQAB=", five characters and no longer whole groups
// of four.
QString withStrayPadding(const QString& text) { return text + QStringLiteral("="); }

class KvbPublicKeyBrokenBase64 : public KvbPublicKey,
                                 public ::testing::WithParamInterface<BrokenBase64Case> {};

// The lenient decoder would skip what it does not know and return a shorter
// number, that is another key, as success.
TEST_P(KvbPublicKeyBrokenBase64, IsAnInvalidPublicKeyForEveryKeyType) {
  const BrokenBase64Case& c = GetParam();
  const GeneratedKey key = generateKeyPair();
  const QString modulusText = QString::fromLatin1(key.numbers.modulus.toBase64());
  const QString exponentText = QString::fromLatin1(key.numbers.exponent.toBase64());
  // Without a "+" or "/" in the modulus, urlSafe would return the text unchanged and the key would
  // rightly be accepted. This guard names that cause instead of leaving a puzzling failure below.
  ASSERT_TRUE(c.modulus != urlSafe || modulusText.contains(QRegularExpression("[+/]")))
      << "the generated modulus has no character that differs in the URL-safe alphabet";
  serveKeyTexts(c.modulus(modulusText), c.exponent(exponentText));

  // The reply is set once and serves both fetches, so DER and PEM are judged on the very same
  // texts.
  for (const int keyType : kKeyTypes) {
    SCOPED_TRACE(keyType);
    const KeyCall call = fetchKey(host_, 1, keyType);

    EXPECT_EQ(call.status, 1);
    EXPECT_EQ(call.code, ZARN_CODE_PUBLIC_KEY_ERROR) << std::hex << call.code;
    EXPECT_TRUE(untouched(call.buffer));
  }
  EXPECT_TRUE(host_.logContains(QStringLiteral("Public key members are not valid Base64")));
}

INSTANTIATE_TEST_SUITE_P(
    Texts, KvbPublicKeyBrokenBase64,
    ::testing::Values(BrokenBase64Case{"ModulusInTheUrlSafeAlphabet", urlSafe, same},
                      BrokenBase64Case{"ModulusWithABlank", withBlank, same},
                      BrokenBase64Case{"ModulusWithALineBreak", withLineBreak, same},
                      BrokenBase64Case{"ModulusWithAForeignCharacter", withStar, same},
                      BrokenBase64Case{"ModulusWithPaddingInside", withInnerPadding, same},
                      BrokenBase64Case{"ExponentWithStrayPadding", same, withStrayPadding},
                      BrokenBase64Case{"ExponentWithAForeignCharacter", same, withStar}),
    [](const auto& param) { return std::string(param.param.name); });

// Modulus and exponent are raw big-endian bytes, encoded to Base64 by the test. The Base64 is
// therefore valid in each case and only the numbers decide.
struct StrengthCase {
  const char* name;
  QByteArray modulus;
  QByteArray exponent;
  bool accepted;
};

void PrintTo(const StrengthCase& c, std::ostream* os) { *os << c.name; }

// An odd modulus of exactly `bits` bits, big-endian, after `zeros` zero bytes.
QByteArray modulusOfBits(int bits, int zeros = 0) {
  // Rounds up to whole bytes: 2048 and 2047 bits both give 256 bytes. The leading bit tells them
  // apart: 2047 % 8 is 7, so the first byte is 0x80, while 2046 % 8 is 6 and gives 0x40.
  const int bytes = (bits + 7) / 8;
  QByteArray modulus(zeros, '\0');
  modulus.append(static_cast<char>(1 << ((bits - 1) % 8)));
  // The last byte, 0xC3, is odd and so makes the modulus odd, which an RSA modulus has to be. This
  // needs more than 8 bits, since otherwise no such byte is appended.
  modulus.append(QByteArray(bytes - 1, '\xc3'));
  return modulus;
}

class KvbPublicKeyStrength : public KvbPublicKey,
                             public ::testing::WithParamInterface<StrengthCase> {};

TEST_P(KvbPublicKeyStrength, KeysThatProveNothingAreRefusedForEveryKeyType) {
  const StrengthCase& c = GetParam();
  serveKeyTexts(QString::fromLatin1(c.modulus.toBase64()),
                QString::fromLatin1(c.exponent.toBase64()));

  for (const int keyType : kKeyTypes) {
    SCOPED_TRACE(keyType);
    const KeyCall call = fetchKey(host_, 1, keyType);

    if (!c.accepted) {
      EXPECT_EQ(call.status, 1);
      EXPECT_EQ(call.code, ZARN_CODE_PUBLIC_KEY_ERROR) << std::hex << call.code;
      EXPECT_TRUE(untouched(call.buffer));
      continue;
    }
    ASSERT_EQ(call.code, 0u) << std::hex << call.code;
    RsaNumbers numbers;
    ASSERT_TRUE(keyType == 1 ? numbersFromPkcs1Der(call.bytes(), numbers)
                             : numbersFromPem(call.bytes(), numbers));
    // Encoded numbers come back without leading zero bytes, so these are removed from the expected
    // value too. In "LeadingZeroBytesDoNotCount" the 257 bytes served become the 256 bytes
    // compared here.
    QByteArray significant = c.modulus;
    while (significant.startsWith('\0')) {
      significant.remove(0, 1);
    }
    EXPECT_EQ(numbers.modulus, significant);
  }
  // Only the presence of the line is looked for: other tests of this program
  // may write to the same log meanwhile.
  if (!c.accepted) {
    EXPECT_TRUE(host_.logContains(QStringLiteral("Public key refused:")));
  }
}

// The smallest accepted values stand beside the nearest refused ones. Exponent 3 passes, while 0,
// 1, 2 and the even 65536 don't; raising to the power of one changes nothing, so such a key would
// match a signature that is just the padded hash. For the modulus the significant bits count: 2047
// bits are refused although they fill 256 bytes, and a zero byte in front doesn't help.
INSTANTIATE_TEST_SUITE_P(
    Keys, KvbPublicKeyStrength,
    ::testing::Values(
        StrengthCase{"Modulus2048ExponentF4", modulusOfBits(2048), QByteArray::fromHex("010001"),
                     true},
        StrengthCase{"ExponentThree", modulusOfBits(2048), QByteArray::fromHex("03"), true},
        StrengthCase{"LeadingZeroBytesDoNotCount", modulusOfBits(2048, 1),
                     QByteArray::fromHex("00010001"), true},
        StrengthCase{"ExponentOne", modulusOfBits(2048), QByteArray::fromHex("01"), false},
        StrengthCase{"ExponentTwo", modulusOfBits(2048), QByteArray::fromHex("02"), false},
        StrengthCase{"EvenExponent", modulusOfBits(2048), QByteArray::fromHex("010000"), false},
        StrengthCase{"ExponentZero", modulusOfBits(2048), QByteArray::fromHex("00"), false},
        StrengthCase{"Modulus2047Bits", modulusOfBits(2047), QByteArray::fromHex("010001"), false},
        StrengthCase{"Modulus2047BitsPaddedTo257Bytes", modulusOfBits(2047, 1),
                     QByteArray::fromHex("010001"), false},
        StrengthCase{"Modulus1024Bits", modulusOfBits(1024), QByteArray::fromHex("010001"), false}),
    [](const auto& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace zarn::test
