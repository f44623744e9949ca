/*
 * Checks the JSON body of a sign request, byte for byte where the host does not matter. The
 * operation record decides between two modes: the body carries either a hash with its type or the
 * data itself in Base64. A test picks the mode with requirePayload(), adds its arguments and calls
 * build(), which also fills a separate text meant for the log. Body, log text and captured log
 * lines are then compared, since the payload may appear in the first but not in the other two.
 */
#include "net/sign_request.h"

#include <gtest/gtest.h>

#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkInterface>
#include <QRegularExpression>
#include <QSysInfo>

#include "core/io_argument_set.h"
#include "log_capture.h"

namespace zarn {
namespace {

class SignRequestBody : public ::testing::Test {
 protected:
  // Replaces the whole operation record, so a test can switch modes halfway while its other
  // arguments stay.
  void requirePayload(bool required) {
    SignOperationRecord record;
    record.guid = QStringLiteral("op-guid");
    record.payloadRequired = required;
    arguments_.setSignOperation(record);
  }

  // Checks the return code itself, so a test that expects a failure passes that code and can
  // ignore the returned bytes.
  QByteArray build(ReturnCode expected = Ok) {
    BodyParts body;
    EXPECT_EQ(buildSignRequestBody(arguments_, &body, &logText_), expected);
    return body.toByteArray();
  }

  // Text that does not parse, or has no "input" object, gives an empty object and no error, so a
  // lookup in it yields an undefined value.
  QJsonObject input(const QByteArray& body) {
    return QJsonDocument::fromJson(body).object().value(QStringLiteral("input")).toObject();
  }

  IoArgumentSet arguments_;
  QString logText_;
  test::LogCapture capture_;
  // No terminating NUL follows the five letters, so the length has to be respected.
  const unsigned char data_[5] = {'h', 'e', 'l', 'l', 'o'};
  const unsigned int length_ = 5;
};

TEST_F(SignRequestBody, HashModeSendsHashAndTypeButNoPayload) {
  requirePayload(false);
  // The bytes 01 02 ff split into the 6-bit values 0, 16, 11 and 63, which Base64 writes as
  // "AQL/".
  arguments_.setPayload(HashPayload{QByteArray("\x01\x02\xff", 3), HashAlgorithm::Sha384});
  arguments_.setHashAlgorithm(HashAlgorithm::Sha384);
  // The data is set although this mode must not send it; otherwise its absence from the body would
  // prove nothing.
  arguments_.setSignableData(data_, &length_);
  arguments_.addInput(ArgNameId::Mechanism, QStringLiteral("RSA_PKCS"), ArgTypeId::String);
  const QByteArray body = build();
  EXPECT_TRUE(body.startsWith(
      R"({"input":{"hash":"AQL/","hash_type":"SHA384","mechanism_type":"RSA_PKCS"},"meta":{"cpu_arch":)"))
      << body.constData();
  EXPECT_FALSE(body.contains("payload"));
  EXPECT_FALSE(body.contains("aGVsbG8"));  // the data itself never leaves the host
}

TEST_F(SignRequestBody, PayloadModeSendsDataButNoHash) {
  requirePayload(true);
  // The reverse of the test above: a hash is present but must stay out. The later search for
  // "hash" covers "hash_type" as well.
  arguments_.setPayload(HashPayload{QByteArray("\x01", 1), HashAlgorithm::Sha256});
  arguments_.setHashAlgorithm(HashAlgorithm::Sha256);
  arguments_.setSignableData(data_, &length_);
  const QByteArray body = build();
  EXPECT_TRUE(body.startsWith(R"({"input":{"mechanism_type":null,"payload":"aGVsbG8="},"meta":{)"))
      << body.constData();
  EXPECT_FALSE(body.contains("hash"));
  // The log carries only the size of the Base64 text.
  EXPECT_TRUE(capture_.contains(QStringLiteral("Base64-encoded payload: 8 characters")));
  EXPECT_FALSE(logText_.contains(QStringLiteral("aGVsbG8")));
  EXPECT_TRUE(logText_.contains(QStringLiteral(R"("payload":"<8 Base64 characters>")")));
  EXPECT_FALSE(capture_.anyContains(QStringLiteral("aGVsbG8")));
}

// The Base64 text is spliced into the serialised document: the result must be
// exactly what serialising a document holding it would give, also for data
// that spans several encoding steps and ends in padding.
TEST_F(SignRequestBody, PayloadBodyIsTheCompactDocumentByteForByte) {
  requirePayload(true);
  // 1572865 bytes, one more than a multiple of three, so the text ends in "==". Padding anywhere
  // earlier would show that a step was cut at a length not divisible by three.
  QByteArray data(3 * 256 * 1024 * 2 + 1, '\0');
  for (int i = 0; i < data.size(); ++i) {
    // The bytes vary, so a piece that is lost, repeated or swapped changes the result. The product
    // exceeds 32 bits for large indexes; unsigned arithmetic makes it wrap in a defined way.
    data[i] = static_cast<char>((static_cast<unsigned>(i) * 7919u) >> 3);
  }
  const unsigned int length = static_cast<unsigned int>(data.size());
  arguments_.setSignableData(reinterpret_cast<const unsigned char*>(data.constData()), &length);
  arguments_.addInput(ArgNameId::Mechanism, QStringLiteral("RSA_PKCS_PSS"), ArgTypeId::String);
  const QByteArray body = build();
  const QJsonDocument parsed = QJsonDocument::fromJson(body);
  ASSERT_TRUE(parsed.isObject());
  // Parsing and writing again gives the same bytes only if the spliced body has Qt's sorted member
  // order, no extra whitespace and valid escapes.
  EXPECT_EQ(parsed.toJson(QJsonDocument::Compact), body);
  EXPECT_EQ(input(body).value(QStringLiteral("payload")).toString().toLatin1(), data.toBase64());
  // "input" holds these two members, in this order, as the bytes show.
  EXPECT_TRUE(body.startsWith(R"({"input":{"mechanism_type":"RSA_PKCS_PSS","payload":")"))
      << body.left(80).constData();
  EXPECT_TRUE(body.contains(data.toBase64() + R"("},"meta":{)"));
  EXPECT_TRUE(body.endsWith("\"}}"));  // "meta" ends the body, "os_version" ends "meta"
}

TEST_F(SignRequestBody, MetaMembersInOrderWithFileSizeAsString) {
  requirePayload(false);
  arguments_.setPayload(HashPayload{QByteArray("h"), HashAlgorithm::Sha256});
  arguments_.setSignableData(data_, &length_);
  arguments_.addInput(ArgNameId::FileName, QStringLiteral("app.bin"), ArgTypeId::String);
  arguments_.addInput(ArgNameId::FileSize, 1024, ArgTypeId::Number);
  const QByteArray body = build();
  const QJsonObject meta =
      QJsonDocument::fromJson(body).object().value(QStringLiteral("meta")).toObject();
  // The members as the bytes hold them, in order, and nothing else.
  const QByteArray metaText = body.mid(body.indexOf(R"("meta":{)"));
  QStringList written;
  static const QRegularExpression member(QStringLiteral(R"re([{,]"([a-z_]+)":)re"));
  // mid(7) drops the seven characters of "meta": with its quotes and colon, leaving the opening
  // brace that the pattern needs before the first member. Array entries are not taken for members,
  // as no colon follows them.
  for (auto it = member.globalMatch(QString::fromUtf8(metaText.mid(7))); it.hasNext();) {
    written << it.next().captured(1);
  }
  EXPECT_EQ(written,
            QStringList({"cpu_arch", "data_size", "domain_name", "file_name", "file_size",
                         "host_name", "ip_address", "kernel_type", "os_type", "os_version"}))
      << metaText.constData();
  // The data size is a JSON number, while the file size is a string.
  EXPECT_TRUE(body.contains(R"("data_size":5,)"));
  EXPECT_TRUE(body.contains(R"("file_name":"app.bin","file_size":"1024",)"));
  EXPECT_EQ(meta.value(QStringLiteral("cpu_arch")).toString(), QSysInfo::currentCpuArchitecture());
  EXPECT_EQ(meta.value(QStringLiteral("kernel_type")).toString(), QSysInfo::kernelType());

  // Built from the same machine at run time: every IPv4 address that is not loopback, in Qt's
  // order. A host without one expects an empty array.
  QStringList expected;
  for (const QHostAddress& address : QNetworkInterface::allAddresses()) {
    if (address.protocol() == QAbstractSocket::IPv4Protocol && !address.isLoopback()) {
      expected << address.toString();
    }
  }
  QStringList sent;
  for (const QJsonValue& value : meta.value(QStringLiteral("ip_address")).toArray()) {
    sent << value.toString();
  }
  EXPECT_EQ(sent, expected);
  EXPECT_FALSE(sent.contains(QStringLiteral("127.0.0.1")));
}

// An empty mechanism counts as absent and becomes null, not "". Missing file inputs, in contrast,
// stay as empty strings, and missing data gives a size of 0.
TEST_F(SignRequestBody, AbsentInputsGiveNullMechanismAndEmptyFileFields) {
  requirePayload(false);
  arguments_.setPayload(HashPayload{QByteArray("h"), HashAlgorithm::Sha512});
  arguments_.setHashAlgorithm(HashAlgorithm::Sha512);
  arguments_.addInput(ArgNameId::Mechanism, QString(QStringLiteral("")), ArgTypeId::String);
  const QByteArray body = build();
  EXPECT_TRUE(body.contains(R"("mechanism_type":null)"));
  EXPECT_TRUE(body.contains(R"("data_size":0,)"));
  EXPECT_TRUE(body.contains(R"("file_name":"","file_size":"",)"));
}

// Each mode fails on its own missing part and with its own code: InternalError without a hash,
// GeneralError without data.
TEST_F(SignRequestBody, MissingHashOrDataFailsWithoutDocument) {
  requirePayload(false);
  build(InternalError);
  EXPECT_TRUE(capture_.contains(QStringLiteral("Hash is missing")));

  requirePayload(true);
  build(GeneralError);
  EXPECT_TRUE(capture_.contains(QStringLiteral("Cannot fetch signable data")));
}

}  // namespace
}  // namespace zarn
