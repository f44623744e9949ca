#include "request_poller.h"

#include <unistd.h>
#include <zarn.h>

#include <QElapsedTimer>
#include <QThread>
#include <algorithm>
#include <cstdio>

namespace zarn::cli {

namespace {

constexpr qint64 kCeilingMs = 30 * 1000;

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
  return QString::number(static_cast<double>(milliseconds) / 1000.0);
}

}  // namespace

PollSchedule::PollSchedule(qint64 firstIntervalMs, qint64 ceilingMs)
    : interval_(std::max<qint64>(1, firstIntervalMs)),
      ceiling_(std::max(ceilingMs, std::max<qint64>(1, firstIntervalMs))) {}

qint64 PollSchedule::nextDelay(qint64 remainingMs) {
  if (remainingMs <= 0) {
    return 0;
  }
  const qint64 delay = std::min(interval_, remainingMs);
  interval_ = std::min(interval_ * 2, ceiling_);
  return delay;
}

CallOutcome waitForRequest(const QByteArray& configPath, const QString& id,
                           const WaitSettings& settings, LibraryText* result) {
  const QByteArray requestId = id.toUtf8();
  PollSchedule schedule(settings.firstIntervalMs, kCeilingMs);
  QElapsedTimer clock;
  clock.start();
  Progress progress(settings.progress);
  while (true) {
    const CallOutcome outcome = runCall(
        QStringLiteral("request"),
        [&](int* code) {
          return zarn_fetch_request_id(configPath.constData(), requestId.constData(),
                                       result->receive(), code);
        },
        settings.duration);
    if (!outcome.pending() && !outcome.retryMayHelp()) {
      return outcome;
    }
    const qint64 delay = schedule.nextDelay(settings.timeoutMs - clock.elapsed());
    if (delay == 0) {
      return outcome;
    }
    progress.show(id, outcome, clock.elapsed(), delay);
    QThread::msleep(static_cast<unsigned long>(delay));
  }
}

QString waitEndText(const CallOutcome& outcome, const QString& id, qint64 waitedMs) {
  if (outcome.pending()) {
    return QStringLiteral("request %1 is still pending after %2 s").arg(id, seconds(waitedMs));
  }
  if (outcome.retryMayHelp()) {
    return QStringLiteral("gave up on request %1 after %2 s of failing to reach the server")
        .arg(id, seconds(waitedMs));
  }
  return QString();
}

}  // namespace zarn::cli
