#include "library_call.h"

#include <unistd.h>
#include <zarn.h>

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace zarn::cli {

namespace {

// Below this a person does not wonder where the time went.
constexpr qint64 kShowDurationFromMs = 1000;

constexpr std::uint32_t kConnectionTimedOut = 0x00030001;

int severity(int exitStatus) {
  switch (exitStatus) {
    case ExitSuccess:
      return 0;
    case ExitPending:
      return 1;
    case ExitCommunication:
      return 2;
    case ExitAuthenticationNeeded:
      return 3;
    default:
      return 4;
  }
}

}  // namespace

bool CallOutcome::retryMayHelp() const {
  if (status != 1 ||
      (returnCode() != ZARN_CODE_COMMUNICATION_ERROR && returnCode() != kConnectionTimedOut)) {
    return false;
  }
  // The library has one code for every communication failure; its cause
  // tells a server that answered from one that could not be reached. What
  // is not known to pass with time counts as a failure, so that a wait does
  // not retry a wrong address or certificate until it runs out.
  static const QRegularExpression answered(QStringLiteral("Server replied: ([0-9]{3})"));
  const QRegularExpressionMatch reply = answered.match(detail);
  if (reply.hasMatch()) {
    const int httpStatus = reply.captured(1).toInt();
    return httpStatus >= 500 || httpStatus == 408 || httpStatus == 429;
  }
  static const QRegularExpression transient(
      QStringLiteral("timed out|Timeout was reached|No reply progress|Couldn't connect|"
                     "Couldn't resolve|Failure when receiving|Failed sending|Send failure|"
                     "Recv failure|Server returned nothing|Connection reset|Connection died"),
      QRegularExpression::CaseInsensitiveOption);
  return returnCode() == kConnectionTimedOut || transient.match(detail).hasMatch();
}

LibraryText::~LibraryText() { zarn_free(text_); }

char** LibraryText::receive() {
  zarn_free(text_);
  text_ = nullptr;
  return &text_;
}

QByteArray LibraryText::bytes() const {
  return text_ == nullptr ? QByteArray() : QByteArray(text_);
}

CallOutcome runCall(const QString& action, const std::function<int(int*)>& call,
                    Duration duration) {
  QElapsedTimer clock;
  clock.start();
  CallOutcome outcome;
  outcome.status = call(&outcome.code);
  // Thread-local in the library, valid until this thread's next call.
  outcome.detail = QString::fromUtf8(zarn_last_error());
  const qint64 elapsed = clock.elapsed();
  // Only a failure points to the log; a batch of thousands of calls should
  // not pay for looking it up each time.
  if (outcome.status != 0 && outcome.status != 2) {
    // The file the library wrote this call's lines to, "" when it had none.
    const QString logFile = QFile::decodeName(zarn_last_log_file());
    if (!logFile.isEmpty() && QFileInfo(logFile).isFile()) {
      outcome.logFile = logFile;
    }
  }
  // Only for a person watching; a pipeline's log has its own timestamps.
  if (duration == Duration::Shown && elapsed >= kShowDurationFromMs && isatty(STDERR_FILENO) != 0) {
    note(QStringLiteral("%1 took %2 s")
             .arg(action)
             .arg(static_cast<double>(elapsed) / 1000.0, 0, 'f', 1));
  }
  return outcome;
}

ExitStatus exitStatusFor(const CallOutcome& outcome) {
  switch (outcome.status) {
    case 0:
      return ExitSuccess;
    case 2:
      return ExitPending;
    case 3:
      return ExitAuthenticationNeeded;
    default:
      return outcome.retryMayHelp() ? ExitCommunication : ExitFailure;
  }
}

int worseExit(int a, int b) { return severity(b) > severity(a) ? b : a; }

QString codeText(std::uint32_t code) {
  return QStringLiteral("0x%1 %2").arg(
      QString::number(code, 16).toUpper().rightJustified(8, QLatin1Char('0')),
      QString::fromUtf8(zarn_code_message(static_cast<int>(code))));
}

QString causeText(const CallOutcome& outcome) {
  const QString detail = outcome.detail.trimmed();
  if (detail.isEmpty() || detail == QString::fromUtf8(zarn_code_message(outcome.code))) {
    return QString();
  }
  return detail;
}

void reportFailure(const QString& action, const CallOutcome& outcome, const QString& remedy) {
  reportError(QStringLiteral("%1 failed: %2").arg(action, codeText(outcome.returnCode())));
  const QString cause = causeText(outcome);
  if (!cause.isEmpty()) {
    reportError(QStringLiteral("cause: %1").arg(cause));
  }
  if (!remedy.isEmpty()) {
    reportError(remedy);
  } else if (outcome.authenticationNeeded()) {
    reportError(QStringLiteral("log in first with 'zarn account login NAME'"));
  }
  reportLogFile(outcome.logFile);
}

void reportLogFile(const QString& logFile) {
  if (!logFile.isEmpty()) {
    reportError(QStringLiteral("more in the log: %1").arg(logFile));
  }
}

}  // namespace zarn::cli
