// What one call of an exported function hands back, and how the command turns
// it into an exit status and error lines.
#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <functional>

#include "messages.h"

namespace zarn::cli {

// Exit statuses of the command, from the library's status and failure kind,
// so that a pipeline can tell "ask again later" (pending), "log in first"
// and "try again later" (a transient failure: the network or the service)
// from a failure that would fail the same way again.
enum ExitStatus : int {
  ExitSuccess = 0,
  ExitFailure = 1,
  ExitPending = 2,
  ExitAuthenticationNeeded = 3,
  ExitCommunication = 4,
};

struct CallOutcome {
  int status = 1;
  int code = 0;
  // zarn_last_error_kind() right after the call (ZARN_ERROR_*).
  int kind = 0;
  // zarn_last_error() right after the call: why it failed; "" on success.
  QString detail;
  // The log file a failed call wrote to; "" when there is none to point to,
  // and after a success or a pending request.
  QString logFile;

  std::uint32_t returnCode() const { return static_cast<std::uint32_t>(code); }
  bool succeeded() const { return status == 0; }
  bool pending() const { return status == 2; }
  bool authenticationNeeded() const { return status == 3; }
  // A transient failure: a server that could not be reached, timed out,
  // dropped the connection or said it was busy (408, 429, 500, 502, 503,
  // 504). Not a server's refusal, a wrong configuration or certificate:
  // those would fail the same way again. Told by the library's kind.
  bool retryMayHelp() const;
};

// A text buffer that the library allocated; the command owns it from the
// moment the call returns and releases it with zarn_free().
class LibraryText {
 public:
  LibraryText() = default;
  LibraryText(const LibraryText&) = delete;
  LibraryText& operator=(const LibraryText&) = delete;
  ~LibraryText();

  // The out-pointer to hand to the library; releases any earlier text first,
  // so one holder can be reused across polls.
  char** receive();
  bool isNull() const { return text_ == nullptr; }
  QByteArray bytes() const;

 private:
  char* text_ = nullptr;
};

enum class Duration { Shown, Hidden };

// Runs one exported function; call gets the code pointer and returns the
// status. Every call of the command goes through here, so that what belongs
// to a call as a whole is in one place: its cause and log file, and (unless
// Hidden, as for the many calls of one batch) its duration on a terminal
// when over a second ("zarn: sign took 2.4 s"). action names it as the user
// typed it. Safe to run on several threads at once.
CallOutcome runCall(const QString& action, const std::function<int(int*)>& call,
                    Duration duration = Duration::Shown);

// Maps the library's status and failure kind to the command's: 0 success, 2
// pending, 3 authentication needed, 4 transient, 1 otherwise (a status
// outside the documented range too).
ExitStatus exitStatusFor(const CallOutcome& outcome);

// The more serious of two exit statuses, for a command that made many calls:
// a failure, then authentication needed, then a communication failure, then
// pending, then success.
int worseExit(int a, int b);

// "0x00030003 Authentication needed"
QString codeText(std::uint32_t code);

// The cause of a failed call, when it says more than its code's message.
QString causeText(const CallOutcome& outcome);

// The one place a failed call is told: "zarn: <action> failed: 0x00030003
// Authentication needed", the cause the library gave, the remedy on a line
// of its own, and the log file to read for more. Without a remedy, a call
// that needs authentication points to `zarn account login`. Never includes
// anything the user typed as a secret.
void reportFailure(const QString& action, const CallOutcome& outcome,
                   const QString& remedy = QString());

// "zarn: more in the log: PATH", when there is a file to point to.
void reportLogFile(const QString& logFile);

}  // namespace zarn::cli
