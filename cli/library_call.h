// What one call of an exported function hands back, and how the command turns
// it into an exit status and an error line.
#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <functional>

#include "messages.h"

namespace zarn::cli {

// Exit statuses of the command. They mirror the library's status so that a
// pipeline can tell "try again later" and "log in first" from a failure.
enum ExitStatus : int {
  ExitSuccess = 0,
  ExitFailure = 1,
  ExitPending = 2,
  ExitAuthenticationNeeded = 3,
};

struct CallOutcome {
  int status = 1;
  int code = 0;

  std::uint32_t returnCode() const { return static_cast<std::uint32_t>(code); }
  bool succeeded() const { return status == 0; }
  bool pending() const { return status == 2; }
  bool authenticationNeeded() const { return status == 3; }
};

// A text buffer that the library allocated with new[]; the command owns it
// from the moment the call returns and releases it with delete[].
class LibraryText {
 public:
  LibraryText() = default;
  LibraryText(const LibraryText&) = delete;
  LibraryText& operator=(const LibraryText&) = delete;
  ~LibraryText() { delete[] text_; }

  // The out-pointer to hand to the library; releases any earlier text first,
  // so one holder can be reused across polls.
  char** receive();
  bool isNull() const { return text_ == nullptr; }
  QByteArray bytes() const;

 private:
  char* text_ = nullptr;
};

// Runs one exported function; call gets the code pointer and returns the
// status. Every call of the command goes through here, so that what belongs
// to a call as a whole (its duration on a terminal, over a second: "zarn:
// sign took 2.4 s") is in one place. action names it as the user typed it.
CallOutcome runCall(const QString& action, const std::function<int(int*)>& call);

// Maps the library's status to the command's; a status outside the documented
// range counts as a failure rather than being passed through.
ExitStatus exitStatusFor(const CallOutcome& outcome);

// The one place a failed call is told: "zarn: <action> failed: 0x00030003
// Authentication needed", then remedy on a line of its own. Without a remedy,
// a call that needs authentication points to `zarn account login`. Never
// includes anything the user typed as a secret.
void reportFailure(const QString& action, const CallOutcome& outcome,
                   const QString& remedy = QString());

}  // namespace zarn::cli
