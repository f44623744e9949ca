// How often and how long a call tries a request again after a transient
// failure, and how long one attempt may last.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <cstdint>

namespace zarn {

struct RetrySettings {
  // Attempts per request; 1 turns retrying off.
  int attempts = 4;
  // Retries of one call, the waits included, start no later than this after
  // its first failure.
  qint64 timeLimitMs = 60000;
  // The backoff before retry n (from 0) is drawn from [0, min(max, base * 2^n)].
  qint64 baseDelayMs = 500;
  qint64 maxDelayMs = 8000;
  // One attempt ends after this long, however steadily bytes arrive.
  qint64 attemptDeadlineMs = 300000;

  // The defaults, then RETRY_ATTEMPTS and RETRY_TIME_LIMIT_MS of the client
  // configuration (the texts given, "" when absent), then the environment:
  // ZARN_RETRY_ATTEMPTS, ZARN_RETRY_TIME_LIMIT_MS, ZARN_RETRY_DELAY_MS (the
  // base delay; the cap follows it at 16 times) and ZARN_REQUEST_DEADLINE_MS.
  // A value that is not a number in range is ignored with a warning. The
  // calling thread's call options (zarn_set_call_options) win over all.
  static RetrySettings from(const QString& configAttempts, const QString& configTimeLimitMs);
};

// The full-jitter backoff before retry `retryIndex` (0 for the first).
qint64 backoffDelayMs(const RetrySettings& settings, int retryIndex);

// A Retry-After value, delay seconds or an HTTP date, as milliseconds from
// `now`; -1 when it is neither. A date in the past asks for no wait.
qint64 retryAfterMs(const QByteArray& value, const QDateTime& now);

}  // namespace zarn
