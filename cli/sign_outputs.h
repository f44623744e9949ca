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

  // Takes the paths from the parsed options and checks them; call before
  // anything is sent, so that nothing is signed that could not be written.
  // "-" sends one output to standard output alone: --signature-out - or
  // --public-key-out - then takes stdout, and the document goes only to
  // -o FILE if one is given. Reports and returns false when the paths do not
  // fit together or one cannot be written.
  bool prepare();

  // Writes what the call produced and returns the exit status. subject names
  // what was signed in the summary ("operation 1234..."); requestedMechanism
  // and requestedHash name the scheme where the document does not.
  int deliver(const CallOutcome& outcome, const QByteArray& document, const QString& subject,
              const QString& requestedMechanism = QStringLiteral("RSA_PKCS"),
              const QString& requestedHash = QStringLiteral("SHA256"));

 private:
  // Where the result document goes: a file, stdout, or nowhere ("" then).
  QString documentPath() const;
  bool writeResults(const CallOutcome& outcome, const SignResult& result);

  CommandContext& context_;
  QCommandLineOption outputOption_;
  QCommandLineOption signatureOption_;
  QCommandLineOption publicKeyOption_;
  QString output_;
  QString signatureOut_;
  QString publicKeyOut_;
  bool documentToStdout_ = true;
};

}  // namespace zarn::cli
