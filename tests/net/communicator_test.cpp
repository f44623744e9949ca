// The transport's checks that need no server.
#include "net/communicator.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSslCipher>
#include <QSslConfiguration>
#include <QTemporaryDir>
#include <cstdlib>

#include "log_capture.h"
#include "net/canned_transport.h"
#include "net/http_request.h"
#include "net/request_body.h"
#include "net/tls_policy.h"
#include "scoped_variable.h"
#include "test_ca.h"

namespace zarn {
namespace {

// A null path, a file that doesn't exist, an empty file and a pattern without a match are all
// treated alike: one return code and exactly one error line.
TEST(CommunicatorInit, MissingEmptyOrUnmatchedCaPathFails) {
  QTemporaryDir dir;
  QFile empty(dir.filePath(QStringLiteral("empty.pem")));
  ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
  empty.close();
  for (const QString& path : {QString(), dir.filePath(QStringLiteral("absent.pem")),
                              empty.fileName(), dir.filePath(QStringLiteral("*.crt"))}) {
    // The capture and the Communicator are made anew for each path, so the exact comparison of
    // error lines sees one initialize() call and the suites can't be left over from an earlier
    // path.
    test::LogCapture capture;
    Communicator communicator;
    EXPECT_EQ(communicator.initialize(path), NoServerCertificate) << path.toStdString();
    EXPECT_EQ(capture.lines(log::Level::Error),
              QStringList{QStringLiteral("No CA certificates found")});
    // The suites were chosen before the certificates were looked for.
    EXPECT_FALSE(communicator.cipherNames().isEmpty());
  }
}

// The allowed TLS 1.2 suites, in the order they are offered.
const QStringList kAllowedSuites{
    "ECDHE-RSA-AES128-GCM-SHA256",   "ECDHE-RSA-AES256-GCM-SHA384", "ECDHE-ECDSA-AES128-GCM-SHA256",
    "ECDHE-ECDSA-AES256-GCM-SHA384", "ECDHE-ECDSA-AES128-SHA256",   "ECDHE-ECDSA-AES256-SHA384",
    "ECDHE-RSA-AES128-SHA256",       "ECDHE-RSA-AES256-SHA384",     "DHE-DSS-AES256-GCM-SHA384",
    "DHE-RSA-AES256-GCM-SHA384",     "DHE-RSA-AES256-SHA256",       "DHE-DSS-AES128-GCM-SHA256",
    "DHE-RSA-AES128-GCM-SHA256",     "DHE-RSA-AES128-SHA256",       "DHE-DSS-AES128-SHA256",
    "DHE-DSS-AES256-SHA256",         "ECDH-RSA-AES256-GCM-SHA384",  "ECDH-RSA-AES256-SHA384",
    "ECDH-ECDSA-AES256-GCM-SHA384",  "ECDH-ECDSA-AES256-SHA384",    "ECDH-RSA-AES128-GCM-SHA256",
    "ECDH-ECDSA-AES128-GCM-SHA256",  "ECDH-RSA-AES128-SHA256",      "ECDH-ECDSA-AES128-SHA256"};

TEST(CommunicatorInit, AllowedSuitesAreTheSupportedSubsetOfTheTable) {
  // The size is checked first so that a suite lost from or added to the list above shows up as a
  // plain count. The comparison after it also covers the order, since string lists are equal only
  // element by element.
  ASSERT_EQ(kAllowedSuites.size(), 24);
  EXPECT_EQ(allowedCipherNames(), kAllowedSuites);

  QTemporaryDir dir;
  Communicator communicator;
  // The result is ignored on purpose: this path fails for want of certificates, but the suites are
  // already chosen by then, and they are what the test reads.
  communicator.initialize(dir.filePath(QStringLiteral("absent.pem")));
  // What this host supports, by Qt's TLS backend rather than by the
  // library's own look-up.
  QStringList supported;
  for (const QSslCipher& cipher : QSslConfiguration::supportedCiphers()) {
    supported << cipher.name();
  }
  // The loop walks the allowed list and not the host's, so the expected names keep the order of
  // the allowed list. If the host lists the second allowed suite before the first, the first is
  // still expected first.
  QStringList expected;
  for (const QString& name : kAllowedSuites) {
    if (supported.contains(name)) {
      expected << name;
    }
  }
  EXPECT_EQ(communicator.cipherNames(), expected);
  // Two empty lists would also be equal, so one suite is required by name.
  EXPECT_TRUE(communicator.cipherNames().contains(QStringLiteral("ECDHE-RSA-AES128-GCM-SHA256")));
}

// The code and the error line are both given because several refusals share CommunicationError and
// only the line tells them apart.
struct RejectCase {
  const char* name;
  const char* url;
  const char* method;
  ReturnCode code;
  const char* errorLine;
};

class CommunicatorRejects : public ::testing::TestWithParam<RejectCase> {};

// The Communicator is never initialised here, so a refusal has to come from the checks on the
// request itself. The reply starts with a marker text to show that a refused call leaves the
// caller's string alone.
TEST_P(CommunicatorRejects, NothingIsSent) {
  test::LogCapture capture;
  Communicator communicator;
  // Without a scheme, "signing.example/api/" parses as a relative path and not as a host, which is
  // why that case expects the complaint about a relative URL.
  HttpRequest request(QUrl(QString::fromUtf8(GetParam().url), QUrl::TolerantMode));
  const RequestSpec requestSpec(QStringLiteral("./x"), QString::fromUtf8(GetParam().method));
  QString reply = QStringLiteral("untouched");
  EXPECT_EQ(communicator.sendRequest(&request, &requestSpec, &reply), GetParam().code);
  EXPECT_EQ(reply, QStringLiteral("untouched"));
  EXPECT_EQ(capture.lines(log::Level::Error), QStringList{QString::fromUtf8(GetParam().errorLine)});
}

// The two method cases use an https URL with a host, so only the method can be at fault. They give
// GeneralError where a bad URL gives CommunicationError. "get" is refused because method names are
// compared with their case.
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

// A null request and a null descriptor are each tried with the other input present, so neither
// check can hide behind the other. The log line is looked for once, after both calls.
TEST(Communicator, MissingInputsAreAnInternalError) {
  test::LogCapture capture;
  Communicator communicator;
  HttpRequest request;
  const RequestSpec requestSpec(QStringLiteral("./x"));
  QString reply;
  EXPECT_EQ(communicator.sendRequest(nullptr, &requestSpec, &reply), InternalError);
  EXPECT_EQ(communicator.sendRequest(&request, nullptr, &reply), InternalError);
  EXPECT_TRUE(capture.contains(QStringLiteral("Invalid communicator inputs")));
}

TEST(Communicator, UserAgentAndTimeout) {
  HttpRequest request;
  Communicator::setUserAgent(request);
  EXPECT_EQ(request.rawHeader("User-Agent"), QByteArray("ZARNlib v0.3.11"));

  // A null value stands for the unset variable. Only a whole positive number is taken: "250" gives
  // 250, while "0", "-5", "abc" and "12x" fall back to 120000 ms, so "12x" is not read as 12.
  struct {
    const char* value;
    int expected;
  } const cases[] = {{nullptr, 120000}, {"250", 250},    {"0", 120000},
                     {"-5", 120000},    {"abc", 120000}, {"12x", 120000}};
  for (const auto& c : cases) {
    // The variable is set for one pass of the loop, so it must be declared before
    // requestTimeoutMs() is called and in the same block.
    const test::ScopedVariable timeout("ZARN_REQUEST_TIMEOUT_MS", c.value);
    EXPECT_EQ(requestTimeoutMs(), c.expected) << (c.value ? c.value : "unset");
  }
}

// The CA file of these tests: any self-signed certificate will do.
QString writeCaFile(const QTemporaryDir& dir) {
  // The file lies in the caller's directory, which is deleted with its QTemporaryDir, so that
  // object must live for as long as the path is used.
  const QString path = dir.filePath(QStringLiteral("ca.pem"));
  QFile file(path);
  // An ASSERT would not compile here, since it returns without a value and this function returns a
  // string.
  EXPECT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(test::kCaCertificatePem);
  // Leaving the function destroys the QFile, which flushes and closes it, so the certificate is on
  // disk before initialize() reads the path.
  return path;
}

// Gives each test an initialised Communicator whose transport answers from a queue: a test adds
// its replies first, then sends, then looks at what the transport recorded.
class CannedCommunicator : public ::testing::Test {
 protected:
  void SetUp() override {
    auto transport = std::make_unique<CannedTransport>();
    // The plain pointer is taken before the transport is moved away, as the unique_ptr is null
    // afterwards.
    canned_ = transport.get();
    communicator_ = std::make_unique<Communicator>(std::move(transport));
    // Each canned reply answers one attempt.
    RetrySettings once;
    once.attempts = 1;
    communicator_->setRetrySettings(once);
    ASSERT_EQ(communicator_->initialize(writeCaFile(dir_)), Ok);
  }

  // Sends one fixed GET, for tests that care about the reply and not about the request.
  ReturnCode get(QString* reply) {
    HttpRequest request(QUrl(QStringLiteral("https://signing.example/api/users")));
    const RequestSpec requestSpec(QStringLiteral("./users"));
    return communicator_->sendRequest(&request, &requestSpec, reply);
  }

  QTemporaryDir dir_;
  // Not owned: the Communicator holds the transport, so this pointer is good only while
  // communicator_ lives.
  CannedTransport* canned_ = nullptr;
  std::unique_ptr<Communicator> communicator_;
};

// Reads what initialize() in SetUp handed to the transport, so no request is needed.
TEST_F(CannedCommunicator, TlsSettingsNameTheAllowedSuitesAndOnlyTheConfiguredCa) {
  const TlsSettings& tls = canned_->tlsSettings();
  // The suites go over as one string joined with colons. The TLS 1.3 suites have a setting of
  // their own, checked next against a fixed list in a fixed order.
  EXPECT_EQ(QString::fromLatin1(tls.cipherList),
            supportedAllowedCipherNames().join(QLatin1Char(':')));
  EXPECT_EQ(
      tls.tls13CipherList,
      QByteArray("TLS_AES_256_GCM_SHA384:TLS_CHACHA20_POLY1305_SHA256:TLS_AES_128_GCM_SHA256"));
  // The count of 1 shows that the certificates of the host were not added to the configured one.
  EXPECT_EQ(communicator_->caCertificateCount(), 1);
  EXPECT_TRUE(tls.caCertificates.startsWith("-----BEGIN CERTIFICATE-----"));
}

struct ReplyCase {
  const char* name;
  TransportReply::Outcome outcome;
  int status;
  // A QByteArray and not a plain string, so that a body can hold a NUL.
  QByteArray body;
  ReturnCode code;
  QStringList errors;  // every error line, in order
  // The warning lines joined with "|", so an empty text means that there was no warning at all.
  const char* warning;
};

class CannedReplies : public CannedCommunicator, public ::testing::WithParamInterface<ReplyCase> {};

TEST_P(CannedReplies, MapToCodesAndLines) {
  TransportReply reply;
  reply.outcome = GetParam().outcome;
  reply.status = GetParam().status;
  // A reason is given for 401 only, to cover both forms of the line: "Server replied: 401
  // Unauthorized" with one, and "Server replied: 302" without a trailing space when it is empty.
  reply.reason = GetParam().status == 401 ? "Unauthorized" : "";
  reply.body = GetParam().body;
  // Set for answered replies too. Their expected lines don't contain this text, which shows that
  // it is used only when the outcome is Failed.
  reply.error = QStringLiteral("Could not connect");
  canned_->addOutcome(reply);
  test::LogCapture capture;
  QString text = QStringLiteral("untouched");
  EXPECT_EQ(get(&text), GetParam().code);
  // The caller's string changes only on Ok. Both Ok cases expect the same text, so it can be fixed
  // here.
  EXPECT_EQ(text,
            GetParam().code == Ok ? QStringLiteral("{\"a\":1}") : QStringLiteral("untouched"));
  EXPECT_EQ(capture.lines(log::Level::Error), GetParam().errors);
  EXPECT_EQ(capture.lines(log::Level::Warn).join(QLatin1Char('|')),
            QString::fromUtf8(GetParam().warning));
}

using Outcome = TransportReply::Outcome;
// Shared by two cases that treat it differently: for 404 the message becomes the second error
// line, for 401 it appears in neither the errors nor the warning.
const QByteArray kJsonError = R"({"message":"no such principal"})";

// In TextEndsAtNul the length of 12 is 7 bytes of JSON, the NUL and 4 bytes of junk, and only the
// first 7 reach the caller. TooLarge is 67108864 + 1 bytes, one more than 64 MiB, and is refused
// in spite of its status 200. A 401 is logged as a warning and has its own code, while 302 and 404
// are errors, with "No details for error" where the body holds no message.
INSTANTIATE_TEST_SUITE_P(
    Cases, CannedReplies,
    ::testing::Values(
        ReplyCase{"Ok", Outcome::Answered, 200, "{\"a\":1}", Ok, {}, ""},
        ReplyCase{
            "TextEndsAtNul", Outcome::Answered, 200, QByteArray("{\"a\":1}\0junk", 12), Ok, {}, ""},
        ReplyCase{"Unauthorized",
                  Outcome::Answered,
                  401,
                  kJsonError,
                  AuthenticationNeeded,
                  {},
                  R"(Server returned: "Server replied: 401 Unauthorized")"},
        ReplyCase{"RedirectIsNotFollowed",
                  Outcome::Answered,
                  302,
                  "",
                  CommunicationError,
                  {R"(Communication error: "Server replied: 302")", "No details for error"},
                  ""},
        ReplyCase{"NotFoundWithMessage",
                  Outcome::Answered,
                  404,
                  kJsonError,
                  CommunicationError,
                  {R"(Communication error: "Server replied: 404")", R"("no such principal")"},
                  ""},
        ReplyCase{"Refused",
                  Outcome::Failed,
                  0,
                  "",
                  CommunicationError,
                  {R"(Communication error: "Could not connect")", "No details for error"},
                  ""},
        ReplyCase{"TooLarge",
                  Outcome::Answered,
                  200,
                  QByteArray(int{64 << 20} + 1, 'x'),
                  CommunicationError,
                  {R"(Communication error: "Reply too large")", "No details for error"},
                  ""}),
    [](const ::testing::TestParamInfo<ReplyCase>& param) { return param.param.name; });

// Two replies are queued because two requests follow, each with a single attempt.
TEST_F(CannedCommunicator, HeadersAndBodyAsSent) {
  canned_->addReply(200, "{}");
  canned_->addReply(200, "{}");
  QString text;
  HttpRequest post(QUrl(QStringLiteral("https://auth.example/v3/oauth/token")));
  post.setRawHeader("Authorization", "Basic eDp5");
  RequestSpec form(QStringLiteral("./token"), QStringLiteral("POST"));
  form.setContentKind(ContentKind::Form);
  form.addFormField(QStringLiteral("scope"), QStringLiteral("none"));
  ASSERT_EQ(communicator_->sendRequest(&post, &form, &text), Ok);
  // A GET never carries a body, whatever the descriptor holds.
  HttpRequest get(QUrl(QStringLiteral("https://signing.example/api/users?view=grants")));
  RequestSpec json(QStringLiteral("./users"), QStringLiteral("GET"));
  json.setContentKind(ContentKind::Json);
  json.setJsonDocument(QJsonDocument(QJsonObject{{QStringLiteral("a"), 1}}));
  // The local request named get hides the fixture's method of that name, so the Communicator is
  // called directly.
  ASSERT_EQ(communicator_->sendRequest(&get, &json, &text), Ok);

  const auto& sent = canned_->sent();
  // An ASSERT, because the lines below index both entries.
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].method, QByteArray("POST"));
  EXPECT_EQ(sent[0].url, QByteArray("https://auth.example/v3/oauth/token"));
  EXPECT_EQ(sent[0].body, QByteArray("scope=none"));
  // The whole list is compared, so a header that is added, lost or moved fails the test. The
  // caller's own header comes first, then User-Agent, then the Content-Type that follows from the
  // form kind.
  EXPECT_EQ(sent[0].headers, (HeaderList{{"Authorization", "Basic eDp5"},
                                         {"User-Agent", "ZARNlib v0.3.11"},
                                         {"Content-Type", "application/x-www-form-urlencoded"}}));
  EXPECT_EQ(sent[1].method, QByteArray("GET"));
  EXPECT_EQ(sent[1].url, QByteArray("https://signing.example/api/users?view=grants"));
  EXPECT_TRUE(sent[1].body.isEmpty());
}

}  // namespace
}  // namespace zarn
