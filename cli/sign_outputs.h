// The options and output of the subcommands that hand back a sign request
// document: sign, and request.
#pragma once

#include <QCommandLineOption>
#include <QString>

#include "command_context.h"
#include "library_call.h"
#include "sign_result.h"

namespace zarn::cli {

class SignOutputs {
 public:
  // Adds --output, --signature-out and --public-key-out to the parser.
  explicit SignOutputs(CommandContext& context);

  // Takes the paths from the parsed options; call before the library call.
  void readPaths();

  // Writes what the call produced and returns the exit status. subject names
  // what was signed in the summary line ("operation 1234...").
  int deliver(const CallOutcome& outcome, const QByteArray& document, const QString& subject);

 private:
  CommandContext& context_;
  QCommandLineOption outputOption_;
  QCommandLineOption signatureOption_;
  QCommandLineOption publicKeyOption_;
  QString output_;
  QString signatureOut_;
  QString publicKeyOut_;
};

}  // namespace zarn::cli
