// The sign request as it goes over the wire, byte for byte: compact JSON
// with the members of every object in name order, numbers and strings as
// the server expects them.
#include <gtest/gtest.h>

#include <QHostAddress>
#include <QHostInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkInterface>
#include <QSysInfo>

#include "completed_request_check.h"
#include "sign_call.h"
#include "signing_session.h"

namespace zarn::test {
namespace {

// A JSON string literal, quotes and escapes included.
QByteArray quoted(const QString& text) {
  // A JSON document holds an array or an object, so the string is wrapped in an array and the
  // brackets are cut off again: for the text a, the five bytes ["a"] become mid(1, 3), which is
  // "a" with its quotes.
  const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
  return array.mid(1, array.size() - 2);
}

// Builds the expected "ip_address" array. The addresses stay in the order Qt reports them, and
// since the body is compared byte for byte, the library has to list them in that order too.
QByteArray hostIpv4List() {
  QByteArrayList addresses;
  for (const QHostAddress& address : QNetworkInterface::allAddresses()) {
    if (address.protocol() == QAbstractSocket::IPv4Protocol &&
        address != QHostAddress(QHostAddress::LocalHost)) {
      addresses.append(quoted(address.toString()));
    }
  }
  return "[" + addresses.join(',') + "]";
}

using SignRequestBody = SigningSession;

TEST_F(SignRequestBody, HashModeBodyIsExact) {
  const QByteArray data = releaseImage();
  SignInput input{devdata::kSha384.guid, "RSA_PKCS", "SHA384", data};
  input.fileName = "fw-2.4.1.bin";
  input.fileSize = 1024;

  const SignOutcome outcome = signBinary(config(), input);
  ASSERT_EQ(outcome.status, 0) << std::hex << outcome.code;

  // The host's values are read through Qt when the test runs, so the expected body fits whichever
  // machine runs it. The two sizes differ in type: data_size is a bare number, file_size a string,
  // so 1024 appears as "1024" in quotes.
  const QByteArray expected =
      "{\"input\":{\"hash\":" + quoted(QString::fromLatin1(digestOf("SHA384", data).toBase64())) +
      ",\"hash_type\":\"SHA384\",\"mechanism_type\":\"RSA_PKCS\"},\"meta\":{" +
      "\"cpu_arch\":" + quoted(QSysInfo::currentCpuArchitecture()) +
      ",\"data_size\":" + QByteArray::number(data.size()) +
      ",\"domain_name\":" + quoted(QHostInfo::localDomainName()) +
      ",\"file_name\":\"fw-2.4.1.bin\",\"file_size\":\"1024\"" +
      ",\"host_name\":" + quoted(QHostInfo::localHostName()) + ",\"ip_address\":" + hostIpv4List() +
      ",\"kernel_type\":" + quoted(QSysInfo::kernelType()) +
      ",\"os_type\":" + quoted(QSysInfo::productType()) +
      ",\"os_version\":" + quoted(QSysInfo::productVersion()) + "}}";
  const auto posts = signPosts(server());
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(posts.front().body, expected);

  // The expected body relied on hostIpv4List(), so the address rule is checked once more on the
  // parsed body without that helper.
  const QJsonObject meta =
      QJsonDocument::fromJson(posts.front().body).object().value(QLatin1String("meta")).toObject();
  EXPECT_TRUE(meta.value(QLatin1String("ip_address")).isArray());
  EXPECT_FALSE(meta.value(QLatin1String("ip_address"))
                   .toArray()
                   .contains(QJsonValue(QStringLiteral("127.0.0.1"))));
}

// The call carries the account's bearer token; the log of the call must not.
TEST_F(SignRequestBody, BearerTokenNeverReachesTheLog) {
  const SignOutcome outcome =
      signBinary(config(), {devdata::kSha256.guid, "RSA_PKCS", "SHA256", releaseImage()});
  ASSERT_EQ(outcome.status, 0) << std::hex << outcome.code;

  const auto posts = signPosts(server());
  ASSERT_EQ(posts.size(), 1u);
  const QString authorization = posts.front().headers.value(QStringLiteral("authorization"));
  // Takes everything after the first space: "Bearer abc" gives "abc", and a header without a space
  // gives an empty string.
  const QString token = authorization.section(QLatin1Char(' '), 1);
  // Guards the search below, as a very short token could turn up in the log by chance.
  ASSERT_GE(token.size(), 16) << authorization.toStdString();
  const QString log = newLogText();
  // Shows that the log of this call was really read; on an empty log the two checks below would
  // pass without proving anything.
  EXPECT_TRUE(log.contains(QLatin1String("Signing request was successfully submitted")));
  EXPECT_FALSE(log.contains(token));
  EXPECT_FALSE(log.contains(QLatin1String(devdata::kBuilderPassword)));
}

}  // namespace
}  // namespace zarn::test
