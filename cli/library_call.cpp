#include "library_call.h"

#include <unistd.h>
#include <zarn.h>

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

namespace zarn::cli {

namespace {

// Below this a person does not wonder where the time went.
constexpr qint64 kShowDurationFromMs = 1000;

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

bool CallOutcome::retryMayHelp() const { return status == 1 && kind == ZARN_ERROR_TRANSIENT; }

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
  outcome.kind = zarn_last_error_kind();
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
    case 3:  // the status of the authentication kind
      return ExitAuthenticationNeeded;
    default:
      break;
  }
  switch (outcome.kind) {
    case ZARN_ERROR_AUTHENTICATION:
      return ExitAuthenticationNeeded;
    case ZARN_ERROR_TRANSIENT:
      return ExitCommunication;
    default:
      return ExitFailure;
  }
}

int worseExit(int a, int b) { return severity(b) > severity(a) ? b : a; }

QString codeText(std::uint32_t code) {
  return QStringLiteral("0x%1 %2").arg(
      QString::number(code, 16).toUpper().rightJustified(8, QLatin1Char('0')),
      QString::fromUtf8(zarn_code_message(static_cast<int>(code))));
}

QString hexCode(std::uint32_t code) {
  return QStringLiteral("0x%1").arg(
      QString::number(code, 16).toUpper().rightJustified(8, QLatin1Char('0')));
}

const char* exitStatusName(int exitStatus) {
  switch (exitStatus) {
    case ExitSuccess:
      return "signed";
    case ExitPending:
      return "pending";
    case ExitAuthenticationNeeded:
      return "authentication_needed";
    case ExitCommunication:
      return "communication_failure";
    default:
      return "failed";
  }
}

const char* kindName(int kind) {
  switch (kind) {
    case ZARN_ERROR_TRANSIENT:
      return "transient";
    case ZARN_ERROR_REFUSED:
      return "refused";
    case ZARN_ERROR_AUTHENTICATION:
      return "authentication";
    case ZARN_ERROR_LOCAL:
      return "local";
    default:
      return nullptr;
  }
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
