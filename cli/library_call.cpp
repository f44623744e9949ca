#include "library_call.h"

#include <cstdio>

#include "return_messages.h"

namespace zarn::cli {

char** LibraryText::receive() {
  delete[] text_;
  text_ = nullptr;
  return &text_;
}

QByteArray LibraryText::bytes() const {
  return text_ == nullptr ? QByteArray() : QByteArray(text_);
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

void reportFailure(const QString& action, const CallOutcome& outcome) {
  const std::uint32_t code = outcome.returnCode();
  std::fprintf(stderr, "zarn: %s failed: 0x%08X %s\n", action.toLocal8Bit().constData(), code,
               returnCodeMessage(code));
  if (outcome.status == 3) {
    std::fprintf(stderr, "zarn: log in first with 'zarn account login NAME'\n");
  }
}

void reportError(const QString& message) {
  std::fprintf(stderr, "zarn: %s\n", message.toLocal8Bit().constData());
}

}  // namespace zarn::cli
