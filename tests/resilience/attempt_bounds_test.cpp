// How long a call may take over a failing network: a reply that drips or a
// header that comes slowly ends at the whole-attempt bound, retries end at
// the call's time limit, and the settings come from the client
// configuration and the environment. A renewed token followed by an outage
// is an outage.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QJsonObject>
#include <QRegularExpression>
#include <atomic>
#include <string>
#include <thread>

#include "debug_log_level.h"
#include "devserver.h"
#include "host_account.h"
#include "host_home.h"
#include "library_text.h"
#include "log_watch.h"
#include "scoped_variable.h"
#include "zarn.h"

namespace zarn::test {
namespace {

using namespace devdata;

class AttemptBounds : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(logIn(kBuilder, kBuilderPassword, server.configPath()));
    server.clearRequests();
  }

  int identity(const QByteArray& configPath) {
    LibraryText text;
    int code = -1;
    const int status = zarn_get_identity(configPath.constData(), text.out(), &code);
    lastCode = codeBits(code);
    return status;
  }

  int requestsOn(const char* listener) const {
    int seen = 0;
    for (const RecordedRequest& request : server.requests())
      seen += request.listener == QLatin1String(listener);
    return seen;
  }

  HostHome home;
  ScopedVariable delay{"ZARN_RETRY_DELAY_MS", "20"};
  DevServer server;
  QByteArray config = server.configPath().toUtf8();
  unsigned lastCode = 0;
};

struct DripCase {
  const char* name;
  const char* from;  // "header": every byte dripped; "body": the header at once
  int intervalMs;
  const char* noProgressMs;  // longer than one interval, shorter than a header line takes
  const char* deadlineMs;
};

void PrintTo(const DripCase& c, std::ostream* os) { *os << c.name; }

class Drip : public AttemptBounds, public ::testing::WithParamInterface<DripCase> {};

// Each byte keeps the no-progress clock from running out (header bytes
// before their line is whole, too); the whole-attempt bound ends the
// attempt, and the call ends after its two attempts.
TEST_P(Drip, EndsAtTheWholeAttemptBound) {
  const DripCase& c = GetParam();
  const ScopedVariable attempts("ZARN_RETRY_ATTEMPTS", "2");
  const ScopedVariable noProgress("ZARN_REQUEST_TIMEOUT_MS", c.noProgressMs);
  const ScopedVariable deadline("ZARN_REQUEST_DEADLINE_MS", c.deadlineMs);
  server.addFault({{"kind", "drip"},
                   {"from", c.from},
                   {"ms", c.intervalMs},
                   {"listener", "signing"},
                   {"always", true}});
  QElapsedTimer clock;
  clock.start();
  EXPECT_EQ(ZARN_STATUS_FAILED, identity(config));
  const qint64 elapsed = clock.elapsed();
  const std::string error = zarn_last_error();

  EXPECT_EQ(0x00030000u, lastCode);
  EXPECT_EQ(ZARN_ERROR_TRANSIENT, zarn_last_error_kind());
  EXPECT_NE(std::string::npos,
            error.find(std::string("The attempt took longer than ") + c.deadlineMs + " ms"))
      << error;
  EXPECT_EQ(2, requestsOn("signing"));
  const qint64 bound = QByteArray(c.deadlineMs).toLongLong();
  EXPECT_GE(elapsed, 2 * bound);
  EXPECT_LT(elapsed, 2 * bound + 2000);
}

INSTANTIATE_TEST_SUITE_P(Cases, Drip,
                         ::testing::Values(DripCase{"SlowHeader", "header", 60, "400", "1200"},
                                           DripCase{"DrippingBody", "body", 60, "400", "900"}),
                         [](const ::testing::TestParamInfo<DripCase>& row) {
                           return std::string(row.param.name);
                         });

// Retries and their waits stop at the time limit; the attempt under way
// when it runs out is the last.
TEST_F(AttemptBounds, RetriesEndAtTheTimeLimit) {
  const ScopedVariable attempts("ZARN_RETRY_ATTEMPTS", "100");
  const ScopedVariable limit("ZARN_RETRY_TIME_LIMIT_MS", "700");
  const ScopedVariable longerDelays("ZARN_RETRY_DELAY_MS", "100");
  server.addFault({{"kind", "status"}, {"status", 503}, {"listener", "signing"}, {"always", true}});
  QElapsedTimer clock;
  clock.start();
  EXPECT_EQ(ZARN_STATUS_FAILED, identity(config));
  const qint64 elapsed = clock.elapsed();
  EXPECT_EQ(ZARN_ERROR_TRANSIENT, zarn_last_error_kind());
  EXPECT_LT(elapsed, 700 + 1000);
  EXPECT_GE(requestsOn("signing"), 3);
  EXPECT_LT(requestsOn("signing"), 100);
}

// RETRY_ATTEMPTS of the client configuration, overridden by
// ZARN_RETRY_ATTEMPTS; each retry is one warning line with attempt, cause
// and delay.
TEST_F(AttemptBounds, AttemptsComeFromTheConfigurationThenTheEnvironment) {
  const DebugLogLevel debug("WARN");
  const QByteArray twoAttempts =
      server.writeConfig({{QStringLiteral("RETRY_ATTEMPTS"), QStringLiteral("2")}}).toUtf8();
  server.addFault({{"kind", "status"}, {"status", 503}, {"listener", "signing"}, {"always", true}});
  {
    const ScopedVariable unset("ZARN_RETRY_ATTEMPTS", nullptr);
    const LogWatch log;
    EXPECT_EQ(ZARN_STATUS_FAILED, identity(twoAttempts));
    EXPECT_EQ(2, requestsOn("signing"));
    const QString written = log.appended();
    static const QRegularExpression retryLine(QStringLiteral(
        "WARN .*Attempt 1 of 2 failed: \"Server replied: 503[^\"]*\" ; trying again in [0-9]+ ms"));
    EXPECT_EQ(1, written.count(retryLine)) << written.toStdString();
    EXPECT_FALSE(written.contains(QStringLiteral("Attempt 2 of 2"))) << written.toStdString();
  }
  server.clearRequests();
  const ScopedVariable three("ZARN_RETRY_ATTEMPTS", "3");
  EXPECT_EQ(ZARN_STATUS_FAILED, identity(twoAttempts));
  EXPECT_EQ(3, requestsOn("signing"));
  server.clearRequests();
  const ScopedVariable one("ZARN_RETRY_ATTEMPTS", "1");
  EXPECT_EQ(ZARN_STATUS_FAILED, identity(twoAttempts));
  EXPECT_EQ(1, requestsOn("signing"));
}

// A call's lines wait for its next block, but not through a pause between
// attempts: the warning that says why the call pauses is in the file while
// it does.
TEST_F(AttemptBounds, ARetrysWarningIsInTheFileDuringThePause) {
  server.addFault({{"kind", "status"},
                   {"status", 503},
                   {"listener", "signing"},
                   {"headers", QJsonObject{{"Retry-After", "3"}}}});
  const LogWatch log;
  std::atomic<bool> done{false};
  std::thread call([&] {
    identity(config);
    done = true;
  });
  QElapsedTimer clock;
  clock.start();
  bool seen = false;
  while (!seen && !done && clock.elapsed() < 10000) {
    seen = log.appended().contains(QStringLiteral("trying again in"));
    std::this_thread::yield();
  }
  const bool stillPausing = !done;
  call.join();
  EXPECT_TRUE(seen) << log.appended().toStdString();
  EXPECT_TRUE(stillPausing) << "the warning reached the file only after the pause";
  EXPECT_EQ(0u, lastCode);
  EXPECT_EQ(2, requestsOn("signing"));
}

struct RenewalCase {
  const char* name;
  const char* outageListener;  // answers 503 after the signing server refused the token
  int signingRequests;
  int authRequests;
};

void PrintTo(const RenewalCase& c, std::ostream* os) { *os << c.name; }

class RenewalThenOutage : public AttemptBounds,
                          public ::testing::WithParamInterface<RenewalCase> {};

// The token is refused, renewal follows, and then a server is out: the call
// reports the outage as transient, not as a login that is needed.
TEST_P(RenewalThenOutage, IsTransient) {
  const RenewalCase& c = GetParam();
  const ScopedVariable attempts("ZARN_RETRY_ATTEMPTS", "2");
  int code = -1;
  ASSERT_EQ(0, zarn_set_persisted_pw(kBuilder, kBuilderPassword, config.constData(), &code));
  server.clearRequests();
  server.addFault({{"kind", "refuse_token"}, {"listener", "signing"}});
  server.addFault(
      {{"kind", "status"}, {"status", 503}, {"listener", c.outageListener}, {"always", true}});

  EXPECT_EQ(ZARN_STATUS_FAILED, identity(config));
  EXPECT_EQ(0x00030000u, lastCode);
  EXPECT_EQ(ZARN_ERROR_TRANSIENT, zarn_last_error_kind()) << zarn_last_error();
  EXPECT_EQ(std::string::npos, std::string(zarn_last_error()).find("Authentication needed"));
  EXPECT_EQ(c.signingRequests, requestsOn("signing"));
  EXPECT_EQ(c.authRequests, requestsOn("auth"));
}

INSTANTIATE_TEST_SUITE_P(Cases, RenewalThenOutage,
                         ::testing::Values(RenewalCase{"SigningServer", "signing", 3, 1},
                                           RenewalCase{"AuthenticationServer", "auth", 1, 2}),
                         [](const ::testing::TestParamInfo<RenewalCase>& row) {
                           return std::string(row.param.name);
                         });

}  // namespace
}  // namespace zarn::test
