/*
 * Polls one sign request until it is settled or the time is up, and words the end of the wait for
 * the user. Each round makes one library call, asks PollSchedule for the pause, then sleeps it off
 * in slices so that log lines can appear on time. Progress rewrites a single line on a terminal,
 * while elsewhere whole lines are printed; the two exclude each other through isatty().
 */
#include "request_poller.h"

#include <unistd.h>
#include <zarn.h>

#include <QElapsedTimer>
#include <QThread>
#include <algorithm>
#include <cstdio>

#include "wait_interruption.h"

namespace zarn::cli {

namespace {

constexpr qint64 kCeilingMs = 30 * 1000;

// A wait off a terminal says that it goes on this often.
constexpr qint64 kLineEveryMs = 30 * 1000;

// Progress only for a person watching; in a pipeline's log it would be noise.
class Progress {
 public:
  explicit Progress(bool wanted) : enabled_(wanted && isatty(STDERR_FILENO) != 0 && !quiet()) {}
  ~Progress() { clear(); }
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  void show(const QString& id, const CallOutcome& outcome, qint64 elapsedMs, qint64 nextMs) {
    if (!enabled_) {
      return;
    }
    const char* state = outcome.pending() ? "pending" : "not reachable";
    // Returns to column one and erases the line before writing, so a shorter text leaves no
    // remains. The next check is rounded up: 1500 ms shows as 2s, and 1 ms as 1s rather than 0s.
    std::fprintf(stderr, "\r\033[Kzarn: request %s %s for %llds, next check in %llds",
                 printable(id).toLocal8Bit().constData(), state,
                 static_cast<long long>(elapsedMs / 1000),
                 static_cast<long long>((nextMs + 999) / 1000));
    std::fflush(stderr);
    shown_ = true;
  }

  void clear() {
    if (shown_) {
      std::fprintf(stderr, "\r\033[K");
      std::fflush(stderr);
      shown_ = false;
    }
  }

 private:
  bool enabled_;
  bool shown_ = false;
};

QString seconds(qint64 milliseconds) {
  return QString::number(static_cast<double>(milliseconds) / 1000.0, 'f', 1);
}

}  // namespace

// Keeps 1 <= interval_ <= ceiling_. A zero interval would stay zero when doubled, and nextDelay()
// would then report that time is up.
PollSchedule::PollSchedule(qint64 firstIntervalMs, qint64 ceilingMs)
    : interval_(std::max<qint64>(1, firstIntervalMs)),
      ceiling_(std::max(ceilingMs, std::max<qint64>(1, firstIntervalMs))) {}

// With 1000 and a ceiling of 30000 the delays are 1, 2, 4, 8, 16, 30, 30 s. The last one is cut to
// what remains: a 10 s limit gives about 1, 2, 4 and 3 s, so a final look falls at the deadline.
qint64 PollSchedule::nextDelay(qint64 remainingMs) {
  if (remainingMs <= 0) {
    return 0;
  }
  const qint64 delay = std::min(interval_, remainingMs);
  interval_ = std::min(interval_ * 2, ceiling_);
  return delay;
}

CallOutcome waitForRequest(const QByteArray& configPath, const QString& id,
                           const WaitSettings& settings, LibraryText* result, qint64* waitedMs) {
  const QByteArray requestId = id.toUtf8();
  PollSchedule schedule(settings.firstIntervalMs, kCeilingMs);
  QElapsedTimer clock;
  clock.start();
  Progress progress(settings.progress);
  // Where no terminal shows the rewritten line, a line now and then tells
  // a pipeline's log that the command waits rather than hangs.
  const bool lines = settings.progress && !quiet() && isatty(STDERR_FILENO) == 0;
  qint64 nextLineAt = kLineEveryMs;
  while (true) {
    const CallOutcome outcome = runCall(
        QStringLiteral("request"),
        [&](int* code) {
          return zarn_fetch_request_id(configPath.constData(), requestId.constData(),
                                       result->receive(), code);
        },
        settings.duration);
    // Success and lasting failures leave at once; pending and passing failures fall through to the
    // pause.
    if (!outcome.pending() && !outcome.retryMayHelp()) {
      *waitedMs = clock.elapsed();
      return outcome;
    }
    // Asked only after a look, so even a timeout of 0 makes one.
    const qint64 delay = schedule.nextDelay(settings.timeoutMs - clock.elapsed());
    if (delay == 0) {
      *waitedMs = clock.elapsed();
      return outcome;
    }
    progress.show(id, outcome, clock.elapsed(), delay);
    const qint64 wakeAt = clock.elapsed() + delay;
    for (qint64 now = clock.elapsed(); now < wakeAt; now = clock.elapsed()) {
      if (lines && now >= nextLineAt) {
        note(QStringLiteral("request %1 %2 after %3 s; waiting up to %4 s")
                 .arg(printable(id),
                      outcome.pending() ? QStringLiteral("still pending")
                                        : QStringLiteral("not reachable"),
                      QString::number(now / 1000), seconds(settings.timeoutMs)));
        // Moves to the next full multiple of 30 s, not 30 s from now: a line at 30010 ms sets
        // 60000, so lateness does not add up.
        nextLineAt = (now / kLineEveryMs + 1) * kLineEveryMs;
      }
      const qint64 until = lines ? std::min(wakeAt, nextLineAt) : wakeAt;
      // At least 1 ms, and the loop checks the clock again, so waking early does not shorten the
      // pause.
      QThread::msleep(static_cast<unsigned long>(std::max<qint64>(1, until - now)));
    }
  }
}

QString waitEndText(const CallOutcome& outcome, const QString& id, qint64 waitedMs) {
  if (outcome.succeeded()) {
    return QString();
  }
  if (outcome.pending()) {
    return QStringLiteral("request %1 is still pending after %2 s; %3")
        .arg(id, seconds(waitedMs), resumeText(id));
  }
  if (outcome.retryMayHelp()) {
    return QStringLiteral("gave up on request %1 after %2 s of failing to reach the server; %3")
        .arg(id, seconds(waitedMs), resumeText(id));
  }
  // Reached for failures that a retry would not cure; the request may still exist, so the way to
  // resume is given here too.
  return QStringLiteral(
             "stopped waiting for request %1 after %2 s; it may still be on the "
             "server: %3")
      .arg(id, seconds(waitedMs), resumeText(id));
}

}  // namespace zarn::cli
