// One fault of the server against each kind of request, as a host calls
// them: how often the request reached the server, what the call returned,
// the failure's kind and how many sign requests the server made. A sign
// request is never made twice by one call.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <string>

#include "devserver.h"
#include "host_account.h"
#include "host_home.h"
#include "library_text.h"
#include "scoped_variable.h"
#include "zarn.h"

namespace zarn::test {
namespace {

using namespace devdata;

enum class Kind { Query, Token, SignPost, Poll };

struct FaultCase {
  const char* name;
  Kind kind;
  const char* fault;  // the fault's members besides where it applies
  bool idempotencyKeys;
  int attempts;  // the requests of that kind the server saw
  bool succeeds;
  unsigned code;  // of a failure
  int errorKind;  // of a failure
  int signRequests;
  const char* errorText = "";  // part of zarn_last_error() after a failure
  qint64 atLeastMs = 0;        // a wait the server asked for
};

const char* kindName(Kind kind) {
  switch (kind) {
    case Kind::Query:
      return "query";
    case Kind::Token:
      return "token";
    case Kind::SignPost:
      return "sign";
    case Kind::Poll:
      return "poll";
  }
  return "";
}

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

class FaultTable : public ::testing::TestWithParam<FaultCase> {
 protected:
  static DevServer::Options serverOptions() {
    DevServer::Options options;
    if (GetParam().idempotencyKeys) options.extraArgs << QStringLiteral("--idempotency-keys");
    return options;
  }

  void SetUp() override {
    ASSERT_TRUE(logIn(kBuilder, kBuilderPassword, server.configPath()));
    if (GetParam().kind == Kind::Poll) {
      // A request that stays pending for the poll under test.
      const unsigned char data[] = {1, 2, 3};
      LibraryText result;
      int code = -1;
      ASSERT_EQ(ZARN_STATUS_PENDING,
                zarn_sign_binary(config.constData(), kAsync.guid, "", "", data, sizeof data,
                                 result.out(), "a.bin", sizeof data, &code));
      QJsonObject reply = QJsonDocument::fromJson(result.take()).object();
      if (reply.contains(QLatin1String("sign_request")))
        reply = reply.value(QLatin1String("sign_request")).toObject();
      requestId = reply.value(QLatin1String("id")).toString().toLatin1();
      ASSERT_FALSE(requestId.isEmpty());
    }
    signRequestsBefore = server.signRequestCount();
    server.clearRequests();
  }

  // Where the fault applies and which recorded requests count as attempts.
  QJsonObject target() const {
    switch (GetParam().kind) {
      case Kind::Query:
        return {{"listener", "signing"}, {"method", "GET"}, {"path", server.signingPath("P2")}};
      case Kind::Token:
        return {{"listener", "auth"}, {"method", "POST"}, {"path", server.tokenPath()}};
      case Kind::SignPost:
        return {{"listener", "signing"}, {"method", "POST"}, {"path", server.signingPath("P1")}};
      case Kind::Poll:
        return {{"listener", "signing"},
                {"method", "GET"},
                {"path", server.signingPath("P4") + QLatin1Char('/') + requestId}};
    }
    return {};
  }

  int attemptsSeen() const {
    const QJsonObject where = target();
    int seen = 0;
    for (const RecordedRequest& request : server.requests()) {
      seen += request.listener == where.value("listener").toString() &&
              request.method == where.value("method").toString() &&
              request.path.startsWith(where.value("path").toString());
    }
    return seen;
  }

  // The call under test; returns its status.
  int call(int* code) {
    switch (GetParam().kind) {
      case Kind::Query: {
        LibraryText identity;
        return zarn_get_identity(config.constData(), identity.out(), code);
      }
      case Kind::Token:
        return zarn_authenticate(kBuilder, kBuilderPassword, config.constData(), code);
      case Kind::SignPost: {
        const unsigned char data[] = {4, 5, 6};
        LibraryText result;
        return zarn_sign_binary(config.constData(), kSha256.guid, "", "", data, sizeof data,
                                result.out(), "b.bin", sizeof data, code);
      }
      case Kind::Poll: {
        LibraryText result;
        return zarn_fetch_request_id(config.constData(), requestId.constData(), result.out(), code);
      }
    }
    return -1;
  }

  HostHome home;
  // Quick retries; the other settings at their defaults.
  ScopedVariable attempts{"ZARN_RETRY_ATTEMPTS", "4"};
  ScopedVariable delay{"ZARN_RETRY_DELAY_MS", "20"};
  ScopedVariable timeLimit{"ZARN_RETRY_TIME_LIMIT_MS", "5000"};
  DevServer server{serverOptions()};
  QByteArray config = server.configPath().toUtf8();
  QByteArray requestId;
  int signRequestsBefore = 0;
};

TEST_P(FaultTable, AttemptsOutcomeAndSignRequests) {
  const FaultCase& c = GetParam();
  QJsonObject fault = QJsonDocument::fromJson(c.fault).object();
  ASSERT_FALSE(fault.isEmpty()) << c.fault;
  const QJsonObject where = target();
  for (auto it = where.begin(); it != where.end(); ++it) fault.insert(it.key(), it.value());
  server.addFault(fault);

  QElapsedTimer clock;
  clock.start();
  int code = -1;
  const int status = call(&code);
  const qint64 elapsed = clock.elapsed();
  const std::string error = zarn_last_error();

  EXPECT_EQ(c.attempts, attemptsSeen()) << kindName(c.kind) << ": " << error;
  if (c.succeeds) {
    EXPECT_TRUE(status == ZARN_STATUS_OK || status == ZARN_STATUS_PENDING) << error;
    EXPECT_EQ(ZARN_ERROR_NONE, zarn_last_error_kind());
  } else {
    EXPECT_EQ(ZARN_STATUS_FAILED, status);
    EXPECT_EQ(c.code, codeBits(code)) << std::hex << codeBits(code);
    EXPECT_EQ(c.errorKind, zarn_last_error_kind()) << error;
    EXPECT_NE(std::string::npos, error.find(c.errorText)) << error;
  }
  EXPECT_EQ(c.signRequests, server.signRequestCount() - signRequestsBefore);
  EXPECT_GE(elapsed, c.atLeastMs);
}

constexpr int kTransient = ZARN_ERROR_TRANSIENT;
constexpr char kLostReply[] = "look with 'zarn request list'";

INSTANTIATE_TEST_SUITE_P(
    Table, FaultTable,
    ::testing::Values(
        // A busy server, once: tried again, also the sign request (a 503 was not taken).
        FaultCase{"QueryBusyOnce", Kind::Query, R"({"kind": "status", "status": 503})", false, 2,
                  true, 0, 0, 0},
        FaultCase{"TokenBusyOnce", Kind::Token, R"({"kind": "status", "status": 503})", false, 2,
                  true, 0, 0, 0},
        FaultCase{"SignBusyOnce", Kind::SignPost, R"({"kind": "status", "status": 503})", false, 2,
                  true, 0, 0, 1},
        FaultCase{"PollBusyOnce", Kind::Poll, R"({"kind": "status", "status": 503})", false, 2,
                  true, 0, 0, 0},
        FaultCase{"QueryBusyAlways", Kind::Query,
                  R"({"kind": "status", "status": 503, "always": true})", false, 4, false,
                  ZARN_CODE_COMMUNICATION_ERROR, kTransient, 0},
        FaultCase{"TokenServerDown", Kind::Token,
                  R"({"kind": "status", "status": 502, "always": true})", false, 4, false,
                  ZARN_CODE_COMMUNICATION_ERROR, kTransient, 0},
        FaultCase{"QueryRefused", Kind::Query, R"({"kind": "status", "status": 404})", false, 1,
                  false, ZARN_CODE_COMMUNICATION_ERROR, ZARN_ERROR_REFUSED, 0},
        // Retry-After: its wait, or at once a failure when it is beyond the time limit.
        FaultCase{"QueryRetryAfter", Kind::Query,
                  R"({"kind": "status", "status": 429, "headers": {"Retry-After": "1"}})", false, 2,
                  true, 0, 0, 0, "", 900},
        FaultCase{"SignRetryAfterTooLong", Kind::SignPost,
                  R"({"kind": "status", "status": 429, "headers": {"Retry-After": "120"}})", false,
                  1, false, ZARN_CODE_COMMUNICATION_ERROR, kTransient, 0, "(Retry-After)"},
        // Connections that end without a reply.
        FaultCase{"QueryClosedBefore", Kind::Query, R"({"kind": "close"})", false, 2, true, 0, 0,
                  0},
        FaultCase{"TokenResetAfter", Kind::Token, R"({"kind": "reset", "when": "after"})", false, 2,
                  true, 0, 0, 0},
        FaultCase{"PollCutReply", Kind::Poll, R"({"kind": "cut_reply"})", false, 2, true, 0, 0, 0},
        FaultCase{"PollResetBefore", Kind::Poll, R"({"kind": "reset"})", false, 2, true, 0, 0, 0},
        // The sign request whose reply was lost is not sent again: the server may
        // have made it (and here did, unless the fault came before handling).
        FaultCase{"SignClosedBefore", Kind::SignPost, R"({"kind": "close"})", false, 1, false,
                  ZARN_CODE_COMMUNICATION_ERROR, kTransient, 0, kLostReply},
        FaultCase{"SignClosedAfter", Kind::SignPost, R"({"kind": "close", "when": "after"})", false,
                  1, false, ZARN_CODE_COMMUNICATION_ERROR, kTransient, 1, kLostReply},
        FaultCase{"SignResetAfter", Kind::SignPost, R"({"kind": "reset", "when": "after"})", false,
                  1, false, ZARN_CODE_COMMUNICATION_ERROR, kTransient, 1, kLostReply},
        FaultCase{"SignCutReply", Kind::SignPost, R"({"kind": "cut_reply"})", false, 1, false,
                  ZARN_CODE_COMMUNICATION_ERROR, kTransient, 1, kLostReply},
        FaultCase{"SignServerError", Kind::SignPost, R"({"kind": "status", "status": 500})", false,
                  1, false, ZARN_CODE_COMMUNICATION_ERROR, kTransient, 0, kLostReply},
        // With keys the server honours, a lost reply is asked for again and the
        // server answers with the request it made.
        FaultCase{"SignClosedAfterWithKeys", Kind::SignPost,
                  R"({"kind": "close", "when": "after"})", true, 2, true, 0, 0, 1},
        FaultCase{"SignCutReplyWithKeys", Kind::SignPost, R"({"kind": "cut_reply"})", true, 2, true,
                  0, 0, 1},
        FaultCase{"SignServerErrorWithKeys", Kind::SignPost, R"({"kind": "status", "status": 500})",
                  true, 2, true, 0, 0, 1}),
    [](const ::testing::TestParamInfo<FaultCase>& row) { return std::string(row.param.name); });

// Every attempt of one sign call carries the same Idempotency-Key, and each
// call its own.
TEST(IdempotencyKey, IsOnePerSignCallAndTheSameOnEachAttempt) {
  const HostHome home;
  const ScopedVariable delay("ZARN_RETRY_DELAY_MS", "20");
  const ScopedVariable attempts("ZARN_RETRY_ATTEMPTS", "4");
  DevServer server;
  const QByteArray config = server.configPath().toUtf8();
  ASSERT_TRUE(logIn(kBuilder, kBuilderPassword, server.configPath()));
  server.addFault(
      {{"kind", "status"}, {"status", 503}, {"method", "POST"}, {"listener", "signing"}});
  const unsigned char data[] = {7, 8, 9};
  for (int i = 0; i < 2; ++i) {
    LibraryText result;
    int code = -1;
    ASSERT_EQ(ZARN_STATUS_OK,
              zarn_sign_binary(config.constData(), kSha256.guid, "", "", data, sizeof data,
                               result.out(), "c.bin", sizeof data, &code))
        << zarn_last_error();
  }
  QStringList keys;
  for (const RecordedRequest& request : server.requests()) {
    if (request.method == QLatin1String("POST") && request.listener == QLatin1String("signing"))
      keys << request.headers.value(QStringLiteral("idempotency-key"));
  }
  ASSERT_EQ(3, keys.size());
  EXPECT_EQ(36, keys.at(0).size()) << keys.at(0).toStdString();
  EXPECT_EQ(keys.at(0), keys.at(1));
  EXPECT_NE(keys.at(1), keys.at(2));
}

}  // namespace
}  // namespace zarn::test
