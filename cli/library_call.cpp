#include "library_call.h"

#include <unistd.h>

#include <QElapsedTimer>

#include "return_messages.h"

namespace zarn::cli {

namespace {

// Below this a person does not wonder where the time went.
constexpr qint64 kShowDurationFromMs = 1000;

}  // namespace

char** LibraryText::receive() {
  delete[] text_;
  text_ = nullptr;
  return &text_;
}

QByteArray LibraryText::bytes() const {
  return text_ == nullptr ? QByteArray() : QByteArray(text_);
}

CallOutcome runCall(const QString& action, const std::function<int(int*)>& call) {
  QElapsedTimer clock;
  clock.start();
  CallOutcome outcome;
  outcome.status = call(&outcome.code);
  const qint64 elapsed = clock.elapsed();
  // Only for a person watching; a pipeline's log has its own timestamps.
  if (elapsed >= kShowDurationFromMs && isatty(STDERR_FILENO) != 0) {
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
      return ExitFailure;
  }
}

void reportFailure(const QString& action, const CallOutcome& outcome, const QString& remedy) {
  const std::uint32_t code = outcome.returnCode();
  reportError(QStringLiteral("%1 failed: 0x%2 %3")
                  .arg(action,
                       QString::number(code, 16).toUpper().rightJustified(8, QLatin1Char('0')),
                       QLatin1String(returnCodeMessage(code))));
  if (!remedy.isEmpty()) {
    reportError(remedy);
  } else if (outcome.authenticationNeeded()) {
    reportError(QStringLiteral("log in first with 'zarn account login NAME'"));
  }
}

}  // namespace zarn::cli
