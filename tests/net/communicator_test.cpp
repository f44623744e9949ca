// The transport's checks that need no server.
#include "net/communicator.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QNetworkRequest>
#include <QSslCipher>
#include <QTemporaryDir>
#include <cstdlib>

#include "log_capture.h"
#include "net/request_body.h"

namespace zarn {
namespace {

TEST(CommunicatorInit, MissingEmptyOrUnmatchedCaPathFails) {
  QTemporaryDir dir;
  QFile empty(dir.filePath(QStringLiteral("empty.pem")));
  ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
  empty.close();
  for (const QString& path : {QString(), dir.filePath(QStringLiteral("absent.pem")),
                              empty.fileName(), dir.filePath(QStringLiteral("*.crt"))}) {
    test::LogCapture capture;
    Communicator communicator;
    EXPECT_EQ(communicator.initialize(path), NoServerCertificate) << path.toStdString();
    EXPECT_EQ(capture.lines(log::Level::Error),
              QStringList{QStringLiteral("No CA certificates found")});
    // The suites were set before the certificates were looked for.
    EXPECT_FALSE(communicator.sslConfiguration().ciphers().isEmpty());
  }
}

TEST(CommunicatorInit, AllowedSuitesAreTheSupportedSubsetOfTheTable) {
  QTemporaryDir dir;
  Communicator communicator;
  communicator.initialize(dir.filePath(QStringLiteral("absent.pem")));
  QStringList configured;
  for (const QSslCipher& cipher : communicator.sslConfiguration().ciphers()) {
    configured << cipher.name();
  }
  QStringList expected;
  QStringList supported;
  for (const QSslCipher& cipher : QSslConfiguration::supportedCiphers()) {
    supported << cipher.name();
  }
  for (const QString& name : allowedCipherNames()) {
    if (supported.contains(name)) {
      expected << name;
    }
  }
  EXPECT_EQ(allowedCipherNames().size(), 24);
  EXPECT_EQ(configured, expected);
  EXPECT_TRUE(configured.contains(QStringLiteral("ECDHE-RSA-AES128-GCM-SHA256")));
  EXPECT_EQ(communicator.sslConfiguration().protocol(), QSsl::SecureProtocols);
}

struct RejectCase {
  const char* name;
  const char* url;
  const char* method;
  ReturnCode code;
  const char* errorLine;
};

class CommunicatorRejects : public ::testing::TestWithParam<RejectCase> {};

TEST_P(CommunicatorRejects, NothingIsSent) {
  test::LogCapture capture;
  Communicator communicator;
  QNetworkRequest request(QUrl(QString::fromUtf8(GetParam().url), QUrl::TolerantMode));
  const RequestSpec requestSpec(QStringLiteral("./x"), QString::fromUtf8(GetParam().method));
  QString reply = QStringLiteral("untouched");
  EXPECT_EQ(communicator.sendRequest(&request, &requestSpec, &reply), GetParam().code);
  EXPECT_EQ(reply, QStringLiteral("untouched"));
  EXPECT_EQ(capture.lines(log::Level::Error), QStringList{QString::fromUtf8(GetParam().errorLine)});
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CommunicatorRejects,
    ::testing::Values(
        RejectCase{"Empty", "", "GET", CommunicationError, "Invalid server URL"},
        RejectCase{"Relative", "signing.example/api/", "GET", CommunicationError,
                   R"(Server URL "signing.example/api/" is relative. Need to know the host.)"},
        RejectCase{"PlainHttp", "http://127.0.0.1:9/api/", "GET", CommunicationError,
                   R"(Server URL "http://127.0.0.1:9/api/" does not use https.)"},
        RejectCase{"Put", "https://127.0.0.1:9/api/", "PUT", GeneralError,
                   R"(Unsupported http method: "PUT")"},
        RejectCase{"LowerCaseGet", "https://127.0.0.1:9/api/", "get", GeneralError,
                   R"(Unsupported http method: "get")"}),
    [](const ::testing::TestParamInfo<RejectCase>& param) { return param.param.name; });

TEST(Communicator, MissingInputsAreAnInternalError) {
  test::LogCapture capture;
  Communicator communicator;
  QNetworkRequest request;
  const RequestSpec requestSpec(QStringLiteral("./x"));
  QString reply;
  EXPECT_EQ(communicator.sendRequest(nullptr, &requestSpec, &reply), InternalError);
  EXPECT_EQ(communicator.sendRequest(&request, nullptr, &reply), InternalError);
  EXPECT_TRUE(capture.contains(QStringLiteral("Invalid communicator inputs")));
}

TEST(Communicator, UserAgentAndTimeout) {
  QNetworkRequest request;
  Communicator::setUserAgent(request);
  EXPECT_EQ(request.rawHeader("User-Agent"), QByteArray("ZARNlib v0.3.11"));

  struct {
    const char* value;
    int expected;
  } const cases[] = {{nullptr, 120000}, {"250", 250},    {"0", 120000},
                     {"-5", 120000},    {"abc", 120000}, {"12x", 120000}};
  for (const auto& c : cases) {
    if (c.value == nullptr) {
      qunsetenv("ZARN_REQUEST_TIMEOUT_MS");
    } else {
      qputenv("ZARN_REQUEST_TIMEOUT_MS", c.value);
    }
    EXPECT_EQ(requestTimeoutMs(), c.expected) << (c.value ? c.value : "unset");
  }
  qunsetenv("ZARN_REQUEST_TIMEOUT_MS");
}

}  // namespace
}  // namespace zarn
