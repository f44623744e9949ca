// The token endpoint's replies are never logged beyond their size and status,
// whatever shape they take, and a server's message is logged masked.
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>

#include "canned_communicator.h"
#include "log_capture.h"
#include "logging/call_error.h"
#include "net/http_request.h"
#include "net/request_body.h"

namespace zarn {
namespace {

// Each body below spells this text out in its own literal. The two must stay equal, or the checks
// that it is absent from the log would pass without testing anything.
constexpr char kSecret[] = "eyJ.secret.sig";

struct SecretReplyCase {
  const char* name;
  QByteArray body;
  int status;
  ReturnCode code;
};

class SecretReplies : public test::CannedCommunicatorTest,
                      public ::testing::WithParamInterface<SecretReplyCase> {};

// The log and the error kept for the caller are separate outlets, so both are searched for the
// secret. The size line is required as well, which shows that the reply was noticed and not just
// silently dropped.
TEST_P(SecretReplies, OnlyTheirSizeIsLogged) {
  canned_->addReply(GetParam().status, GetParam().body);
  HttpRequest request(QUrl(QStringLiteral("https://auth.example/v2/oauth/token")));
  RequestSpec requestSpec(QStringLiteral("./v2/oauth/token"), QStringLiteral("POST"));
  requestSpec.setContentKind(ContentKind::Form);
  requestSpec.setSecretReply();
  test::LogCapture capture;
  // The request has to run between beginCallError and endCallError, because lastCallError is read
  // afterwards to see what was kept of it.
  log::beginCallError();
  QString reply;

  EXPECT_EQ(GetParam().code, communicator_->sendRequest(&request, &requestSpec, &reply));

  log::endCallError(true, "");
  EXPECT_FALSE(capture.anyContains(QLatin1String(kSecret)))
      << capture.lines().join('\n').toStdString();
  EXPECT_FALSE(QString::fromUtf8(log::lastCallError()).contains(QLatin1String(kSecret)));
  // The count is that of the raw body: the 14 bytes of the NotJson case give "reply of 14 bytes is
  // not logged".
  EXPECT_TRUE(capture.anyContains(
      QStringLiteral("reply of %1 bytes is not logged").arg(GetParam().body.size())))
      << capture.lines().join('\n').toStdString();
}

// The secret sits in an array, under a member called "token", in plain text and inside an error
// message, so hiding it can't depend on finding a known member name. Status 200 gives Ok even for
// a body that isn't JSON, while 400 and 500 give CommunicationError.
INSTANTIATE_TEST_SUITE_P(
    Cases, SecretReplies,
    ::testing::Values(
        SecretReplyCase{"BareArray", R"(["eyJ.secret.sig"])", 200, Ok},
        SecretReplyCase{"UnusualMember", R"({"token":"eyJ.secret.sig","token_type":"Bearer"})", 200,
                        Ok},
        SecretReplyCase{"NotJson", "eyJ.secret.sig", 200, Ok},
        SecretReplyCase{"ErrorEchoingTheRequest",
                        R"({"message":"refused eyJ.secret.sig","error":"invalid_grant"})", 400,
                        CommunicationError},
        SecretReplyCase{"ServerError", "eyJ.secret.sig", 500, CommunicationError}),
    [](const auto& param) { return std::string(param.param.name); });

using ServerMessage = test::CannedCommunicatorTest;

// Other replies are logged, masked; so is the message kept for the caller.
TEST_F(ServerMessage, IsLoggedAndKeptMasked) {
  // This JSON text becomes a string inside another JSON object, so its quotes are escaped in the
  // body that arrives. Masking has to work on that escaped form as well as on the message once it
  // is taken out.
  const QByteArray message = R"({"access_token":"eyJ.secret.sig"})";
  canned_->addReply(404, QJsonDocument(QJsonObject{{"message", QString::fromLatin1(message)},
                                                   {"id_token", kSecret}})
                             .toJson());
  HttpRequest request(QUrl(QStringLiteral("https://signing.example/api/users")));
  const RequestSpec requestSpec(QStringLiteral("./users"));
  test::LogCapture capture;
  log::beginCallError();
  QString reply;

  EXPECT_EQ(CommunicationError, communicator_->sendRequest(&request, &requestSpec, &reply));

  log::endCallError(true, "");
  EXPECT_FALSE(capture.anyContains(QLatin1String(kSecret)));
  EXPECT_TRUE(capture.anyContains(QStringLiteral("********")));
  const QString detail = QString::fromUtf8(log::lastCallError());
  EXPECT_FALSE(detail.contains(QLatin1String(kSecret))) << detail.toStdString();
  // The member name must survive, which shows that the message was kept with its value masked and
  // not thrown away whole.
  EXPECT_TRUE(detail.contains(QStringLiteral("access_token"))) << detail.toStdString();
}

}  // namespace
}  // namespace zarn
