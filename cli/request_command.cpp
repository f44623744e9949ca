#include "request_command.h"

#include <unistd.h>
#include <zarnlib.h>

#include <QElapsedTimer>
#include <QThread>
#include <cstdio>

#include "command_context.h"
#include "library_call.h"
#include "request_poller.h"
#include "sign_outputs.h"

namespace zarn::cli {

namespace {

constexpr qint64 kCeilingMs = 30 * 1000;

// Progress only for a person watching; in a pipeline's log it would be noise.
class Progress {
 public:
  Progress() : enabled_(isatty(STDERR_FILENO) != 0 && !quiet()) {}
  ~Progress() { clear(); }

  void show(const QString& id, qint64 elapsedMs, qint64 nextMs) {
    if (!enabled_) {
      return;
    }
    std::fprintf(stderr, "\r\033[Kzarn: request %s pending for %llds, next check in %llds",
                 printable(id).toLocal8Bit().constData(), static_cast<long long>(elapsedMs / 1000),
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

}  // namespace

int runRequest(const QStringList& args) {
  CommandContext context(
      QStringLiteral("request"),
      QStringLiteral(
          "Shows the state of a sign request by its id, optionally waiting until it is\n"
          "no longer pending. Exit status: 0 complete, 2 still pending, 3 authentication\n"
          "needed, 1 failure."),
      CommandContext::NeedsConfig | CommandContext::ChoosesAccount | CommandContext::HasSummary);
  context.addPositional(QStringLiteral("id"), QStringLiteral("The sign request id."),
                        QStringLiteral("ID"));
  QCommandLineParser& parser = context.parser();
  const QCommandLineOption waitOption("wait", "Poll until the request leaves pending.");
  const QCommandLineOption timeoutOption("timeout", "Give up waiting after SECONDS (default 600).",
                                         "SECONDS", "600");
  const QCommandLineOption intervalOption(
      "poll-interval", "First wait between polls in SECONDS (default 1); doubles up to 30.",
      "SECONDS", "1");
  parser.addOptions({waitOption, timeoutOption, intervalOption});
  SignOutputs outputs(context);

  if (const auto done = context.parse(args, 1)) {
    return *done;
  }
  bool ok = false;
  const double timeoutSeconds = parser.value(timeoutOption).toDouble(&ok);
  if (!ok || timeoutSeconds < 0) {
    return context.usageError(QStringLiteral("--timeout takes a number of seconds"));
  }
  const double intervalSeconds = parser.value(intervalOption).toDouble(&ok);
  if (!ok || intervalSeconds <= 0) {
    return context.usageError(QStringLiteral("--poll-interval takes a positive number"));
  }
  const QString config = context.prepareServerCall();
  if (config.isEmpty() || !outputs.prepare()) {
    return ExitFailure;
  }

  const QString id = parser.positionalArguments().first();
  const QByteArray configPath = config.toUtf8();
  const QByteArray requestId = id.toUtf8();
  const qint64 timeoutMs = static_cast<qint64>(timeoutSeconds * 1000.0);
  PollSchedule schedule(static_cast<qint64>(intervalSeconds * 1000.0), kCeilingMs);
  QElapsedTimer clock;
  clock.start();
  LibraryText result;
  CallOutcome outcome;
  {
    Progress progress;
    while (true) {
      outcome = runCall(context.name(), [&](int* code) {
        return ZARN::fetch_request_id(configPath.constData(), requestId.constData(),
                                      result.receive(), code);
      });
      if (!parser.isSet(waitOption) || !outcome.pending()) {
        break;
      }
      const qint64 delay = schedule.nextDelay(timeoutMs - clock.elapsed());
      if (delay == 0) {
        break;
      }
      progress.show(id, clock.elapsed(), delay);
      QThread::msleep(static_cast<unsigned long>(delay));
    }
  }
  if (parser.isSet(waitOption) && outcome.pending()) {
    reportError(
        QStringLiteral("request %1 is still pending after %2 s").arg(id).arg(timeoutSeconds));
  }
  return outputs.deliver(outcome, result.bytes(), QStringLiteral("request %1").arg(id));
}

}  // namespace zarn::cli
