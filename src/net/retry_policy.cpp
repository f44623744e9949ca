#include "net/retry_policy.h"

#include "core/call_options.h"
#include "logging/environment.h"

#include <curl/curl.h>

#include <algorithm>
#include <random>

#include "logging/log.h"

namespace zarn {

namespace {

constexpr int kMaxAttempts = 100;
constexpr qint64 kMaxMs = qint64{24} * 3600 * 1000;

// Sets *out from text when it holds a whole number in [min, max]; an empty
// text leaves it alone silently.
void take(const QString& text, const char* origin, qint64 min, qint64 max, qint64* out) {
  const QString trimmed = text.trimmed();
  if (trimmed.isEmpty()) {
    return;
  }
  bool ok = false;
  const qint64 value = trimmed.toLongLong(&ok);
  if (!ok || value < min || value > max) {
    ZLOG_WARN() << origin << "is not a whole number from" << min << "to" << max
                << "; it is ignored";
    return;
  }
  *out = value;
}

QString environment(const char* name) { return environmentText(name); }

}  // namespace

RetrySettings RetrySettings::from(const QString& configAttempts, const QString& configTimeLimitMs) {
  RetrySettings settings;
  qint64 attempts = settings.attempts;
  take(configAttempts, "RETRY_ATTEMPTS", 1, kMaxAttempts, &attempts);
  take(configTimeLimitMs, "RETRY_TIME_LIMIT_MS", 0, kMaxMs, &settings.timeLimitMs);
  take(environment("ZARN_RETRY_ATTEMPTS"), "ZARN_RETRY_ATTEMPTS", 1, kMaxAttempts, &attempts);
  take(environment("ZARN_RETRY_TIME_LIMIT_MS"), "ZARN_RETRY_TIME_LIMIT_MS", 0, kMaxMs,
       &settings.timeLimitMs);
  qint64 base = settings.baseDelayMs;
  take(environment("ZARN_RETRY_DELAY_MS"), "ZARN_RETRY_DELAY_MS", 0, 60000, &base);
  if (base != settings.baseDelayMs) {
    settings.baseDelayMs = base;
    settings.maxDelayMs = base * 16;
  }
  take(environment("ZARN_REQUEST_DEADLINE_MS"), "ZARN_REQUEST_DEADLINE_MS", 1, kMaxMs,
       &settings.attemptDeadlineMs);
  // The host's call options for this thread win over both.
  const CallOptions& host = callOptions();
  if (host.retryAttempts > 0) {
    attempts = std::min<qint64>(host.retryAttempts, kMaxAttempts);
  }
  if (host.timeLimitMs > 0) {
    settings.timeLimitMs = std::min<qint64>(host.timeLimitMs, kMaxMs);
  }
  settings.attempts = static_cast<int>(attempts);
  return settings;
}

qint64 backoffDelayMs(const RetrySettings& settings, int retryIndex) {
  // Each thread its own engine: calls on many threads draw without a lock.
  thread_local std::mt19937_64 engine{std::random_device{}()};
  qint64 ceiling = settings.baseDelayMs;
  for (int i = 0; i < retryIndex && ceiling < settings.maxDelayMs; ++i) {
    ceiling *= 2;
  }
  ceiling = std::min(ceiling, settings.maxDelayMs);
  if (ceiling <= 0) {
    return 0;
  }
  return std::uniform_int_distribution<qint64>(0, ceiling)(engine);
}

qint64 retryAfterMs(const QByteArray& value, const QDateTime& now) {
  const QByteArray text = value.trimmed();
  if (text.isEmpty()) {
    return -1;
  }
  bool ok = false;
  const qint64 seconds = text.toLongLong(&ok);
  if (ok) {
    return seconds < 0 ? -1 : std::min(seconds, kMaxMs / 1000) * 1000;
  }
  const time_t when = curl_getdate(text.constData(), nullptr);
  if (when < 0) {
    return -1;
  }
  const qint64 ms = static_cast<qint64>(when) * 1000 - now.toMSecsSinceEpoch();
  return std::clamp<qint64>(ms, 0, kMaxMs);
}

}  // namespace zarn
