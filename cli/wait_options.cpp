/*
 * Registers the wait options and turns their text into milliseconds. The constructor has to run
 * before the context's parser processes the command line, because waiting() and settings() only
 * look up what was parsed. settings() stops at the first bad value, so one usage error is reported
 * at a time.
 */
#include "wait_options.h"

#include <algorithm>
#include <cmath>

namespace zarn::cli {

namespace {

// As far as a wait can sensibly go: a week.
constexpr double kMaxWaitSeconds = 7 * 24 * 60 * 60;

}  // namespace

WaitOptions::WaitOptions(CommandContext& context, const char* waitHelp)
    : context_(context),
      waitOption_("wait", QString::fromLatin1(waitHelp)),
      waitTimeoutOption_("wait-timeout",
                         "Give up waiting after SECONDS (default 600); the request stays on "
                         "the server. Communication failures meanwhile are retried.",
                         "SECONDS", "600"),
      intervalOption_("poll-interval",
                      "First wait between polls in SECONDS (default 1); doubles up to 30.",
                      "SECONDS", "1") {
  context_.parser().addOptions({waitOption_, waitTimeoutOption_, intervalOption_});
}

bool WaitOptions::waiting() const { return context_.parser().isSet(waitOption_); }

std::optional<WaitSettings> WaitOptions::settings() const {
  const QCommandLineParser& parser = context_.parser();
  bool ok = false;
  const double waitSeconds = parser.value(waitTimeoutOption_).toDouble(&ok);
  if (!ok || !std::isfinite(waitSeconds) || waitSeconds < 0 || waitSeconds > kMaxWaitSeconds) {
    context_.usageError(QStringLiteral("--wait-timeout takes seconds, from 0 to %1, not '%2'")
                            .arg(kMaxWaitSeconds)
                            .arg(parser.value(waitTimeoutOption_)));
    return std::nullopt;
  }
  const double intervalSeconds = parser.value(intervalOption_).toDouble(&ok);
  // Unlike the timeout, zero is refused here.
  if (!ok || !std::isfinite(intervalSeconds) || intervalSeconds <= 0 ||
      intervalSeconds > kMaxWaitSeconds) {
    context_.usageError(QStringLiteral("--poll-interval takes a positive number of seconds"));
    return std::nullopt;
  }
  WaitSettings settings;
  settings.timeoutMs = static_cast<qint64>(waitSeconds * 1000.0);
  // The cast drops fractions: 1.5 s gives 1500 ms, but 0.0004 s would give 0, so the interval is
  // raised to at least 1 ms.
  settings.firstIntervalMs = std::max<qint64>(1, static_cast<qint64>(intervalSeconds * 1000.0));
  return settings;
}

}  // namespace zarn::cli
