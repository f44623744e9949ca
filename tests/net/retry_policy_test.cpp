// The arithmetic of retrying: Retry-After in both of its forms, the
// backoff's full-jitter bounds, and where the settings come from.
#include "net/retry_policy.h"

#include <gtest/gtest.h>

#include "scoped_variable.h"

namespace zarn {
namespace {

// The clock is fixed at 12:00:00 UTC, so a date form gives the same wait on every run: 12:00:30 is
// 30000 ms ahead. The result -1 marks a value that is neither form, and a caller must keep it
// apart from 0, which is a valid "retry now".
TEST(RetryAfter, IsSecondsOrAnHttpDate) {
  const QDateTime now = QDateTime::fromString(QStringLiteral("2026-03-01T12:00:00Z"), Qt::ISODate);
  struct {
    const char* value;
    qint64 ms;
  } const cases[] = {
      {"0", 0},
      {"2", 2000},
      {" 120 ", 120000},
      {"Sun, 01 Mar 2026 12:00:30 GMT", 30000},
      {"Sunday, 01-Mar-26 12:01:00 GMT", 60000},  // RFC 850 form
      {"Sun, 01 Mar 2026 11:00:00 GMT", 0},       // in the past: no wait
      {"-1", -1},
      {"soon", -1},
      {"", -1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.ms, retryAfterMs(QByteArray(c.value), now)) << c.value;
  }
}

// The ceiling for a retry is the base doubled that many times and cut at the maximum: 100 << 3 is
// 800, and retries 4 and 5 stay there.
TEST(Backoff, IsFullJitterUpToTheCappedDoubling) {
  RetrySettings settings;
  settings.baseDelayMs = 100;
  settings.maxDelayMs = 800;
  const qint64 ceilings[] = {100, 200, 400, 800, 800, 800};
  for (int retry = 0; retry < 6; ++retry) {
    qint64 largest = 0;
    // With 400 uniform draws, the chance that all of them land in the lower half is negligible, so
    // the check on the largest one does not fail by luck.
    for (int i = 0; i < 400; ++i) {
      const qint64 delay = backoffDelayMs(settings, retry);
      ASSERT_GE(delay, 0);
      ASSERT_LE(delay, ceilings[retry]) << retry;
      largest = std::max(largest, delay);
    }
    // Drawn from the whole range, not a fixed delay.
    EXPECT_GT(largest, ceilings[retry] / 2) << retry;
  }
}

TEST(RetrySettingsFrom, ConfigurationThenEnvironment) {
  // The environment wins over the configuration, so a value left in the shell that runs the test
  // would spoil the defaults checked below.
  const test::ScopedVariable noAttempts("ZARN_RETRY_ATTEMPTS", nullptr);
  const test::ScopedVariable noLimit("ZARN_RETRY_TIME_LIMIT_MS", nullptr);
  const test::ScopedVariable noDelay("ZARN_RETRY_DELAY_MS", nullptr);
  const test::ScopedVariable noDeadline("ZARN_REQUEST_DEADLINE_MS", nullptr);
  const RetrySettings defaults = RetrySettings::from(QString(), QString());
  EXPECT_EQ(4, defaults.attempts);
  EXPECT_EQ(60000, defaults.timeLimitMs);
  EXPECT_EQ(500, defaults.baseDelayMs);
  EXPECT_EQ(8000, defaults.maxDelayMs);
  EXPECT_EQ(300000, defaults.attemptDeadlineMs);

  const RetrySettings configured = RetrySettings::from(QStringLiteral("2"), QStringLiteral("1500"));
  EXPECT_EQ(2, configured.attempts);
  EXPECT_EQ(1500, configured.timeLimitMs);
  // Values that are no whole number in range leave the defaults.
  const RetrySettings unusable = RetrySettings::from(QStringLiteral("0"), QStringLiteral("x"));
  EXPECT_EQ(4, unusable.attempts);
  EXPECT_EQ(60000, unusable.timeLimitMs);

  // Both configured values are overridden, 2 by 1 and 1500 by 0. A time limit of 0 is accepted,
  // while 0 attempts was refused above.
  const test::ScopedVariable attempts("ZARN_RETRY_ATTEMPTS", "1");
  const test::ScopedVariable limit("ZARN_RETRY_TIME_LIMIT_MS", "0");
  const test::ScopedVariable delay("ZARN_RETRY_DELAY_MS", "10");
  const test::ScopedVariable deadline("ZARN_REQUEST_DEADLINE_MS", "2500");
  const RetrySettings overridden = RetrySettings::from(QStringLiteral("2"), QStringLiteral("1500"));
  EXPECT_EQ(1, overridden.attempts);
  EXPECT_EQ(0, overridden.timeLimitMs);
  EXPECT_EQ(10, overridden.baseDelayMs);
  // The cap has no variable of its own here; it follows the base delay at sixteen times: 500 gives
  // 8000 and 10 gives 160.
  EXPECT_EQ(160, overridden.maxDelayMs);
  EXPECT_EQ(2500, overridden.attemptDeadlineMs);
}

}  // namespace
}  // namespace zarn
