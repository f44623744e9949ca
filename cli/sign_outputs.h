// The options and output of the subcommands that hand back a sign request
// document: sign, and request.
#pragma once

#include <QCommandLineOption>
#include <QJsonObject>
#include <QString>
#include <QStringList>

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
  // -o FILE if one is given. "{}" in --signature-out and --public-key-out
  // stands for file, the FILE argument as given ("" when there is none).
  // Reports and returns false when the paths do not fit together or one
  // cannot be written.
  bool prepare(const QString& file = QString());

  // Where the outputs of several files go: the JSON lines to -o FILE or
  // standard output ("-"), each file's signature and public key to its
  // pattern with "{}" replaced by the file ("" when not asked for).
  struct BatchPaths {
    QString lines;
    QStringList signatures;
    QStringList publicKeys;
  };
  // prepare() for several files: every path is made and checked before
  // anything is sent. A pattern must hold "{}", so that no two files write
  // to one place; "-" and --summary belong to one file.
  bool prepareBatch(const QStringList& files, BatchPaths* paths);

  // Writes what the call produced and returns the exit status. subject names
  // what was signed in the summary ("operation 1234..."); requestedMechanism
  // and requestedHash name the scheme where the document does not.
  // A failed call reports on stderr and writes a JSON document where the
  // result document would go:
  //   {"status": "failed", "code": "0x00030000", "kind": "transient",
  //    "cause": "...", "request_id": "..." or null}
  // requestId names the request a failed wait was for.
  int deliver(const CallOutcome& outcome, const QByteArray& document, const QString& subject,
              const QString& requestedMechanism = QStringLiteral("RSA_PKCS"),
              const QString& requestedHash = QStringLiteral("SHA256"),
              const QString& requestId = QString());

  // An input that could not be read: reports message and writes the failure
  // document (code null, kind "local"). Returns the exit status, 1.
  int failInput(const QString& message);

  // Whether the result document goes to standard output.
  bool documentToStdout() const { return documentPath() == QLatin1String("-"); }

 private:
  // Where the result document goes: a file, stdout, or nowhere ("" then).
  QString documentPath() const;
  // --signature-out or --public-key-out with "{}" replaced by file; "" when
  // the option was not given. Reports and returns false for a pattern
  // without a file to stand for.
  bool expanded(const QCommandLineOption& option, const QString& file, QString* path) const;
  // False (reported) when path is one of the files to sign.
  bool keepsInputs(const QString& option, const QString& path, const QStringList& inputs) const;
  bool writeResults(const CallOutcome& outcome, const SignResult& result);
  void writeFailureDocument(const QJsonObject& document);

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
