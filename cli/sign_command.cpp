#include "sign_command.h"

#include <zarnlib.h>

#include "command_context.h"
#include "library_call.h"
#include "sign_outputs.h"
#include "signable_input.h"

namespace zarn::cli {

int runSign(const QStringList& args) {
  CommandContext context(
      QStringLiteral("sign"),
      QStringLiteral("Signs a file, or standard input given as '-', under a sign operation named\n"
                     "either by its GUID or by SPID, key id and content id. Prints the result\n"
                     "document. Exit status: 0 signed, 2 pending (see 'zarn request --wait'),\n"
                     "3 authentication needed, 1 failure."),
      CommandContext::NeedsConfig | CommandContext::HasSummary);
  context.addPositional(QStringLiteral("file"), QStringLiteral("The file to sign, or '-'."),
                        QStringLiteral("FILE|-"));
  QCommandLineParser& parser = context.parser();
  const QCommandLineOption guidOption("guid", "Sign operation GUID.", "GUID");
  const QCommandLineOption spidOption(
      "spid", "SPID of the signing key (with --key-id and --content-id).", "SPID");
  const QCommandLineOption keyIdOption("key-id", "Key id under the SPID.", "N");
  const QCommandLineOption contentIdOption("content-id", "Content id under the SPID.", "ID");
  const QCommandLineOption mechanismOption(
      "mechanism", "Signature mechanism (default RSA_PKCS); with --guid only.", "NAME");
  const QCommandLineOption hashOption(
      "hash", "Hash algorithm: SHA256 (default), SHA384 or SHA512; with --guid only.", "NAME");
  parser.addOptions(
      {guidOption, spidOption, keyIdOption, contentIdOption, mechanismOption, hashOption});
  SignOutputs outputs(context);

  if (const auto done = context.parse(args, 1)) {
    return *done;
  }
  const bool byGuid = parser.isSet(guidOption);
  const bool bySpid =
      parser.isSet(spidOption) || parser.isSet(keyIdOption) || parser.isSet(contentIdOption);
  if (byGuid == bySpid) {
    return context.usageError(
        QStringLiteral("give either --guid or --spid with --key-id and --content-id"));
  }
  unsigned int keyId = 0;
  if (bySpid) {
    if (!parser.isSet(spidOption) || !parser.isSet(keyIdOption) || !parser.isSet(contentIdOption)) {
      return context.usageError(QStringLiteral("--spid needs --key-id and --content-id"));
    }
    if (parser.isSet(mechanismOption) || parser.isSet(hashOption)) {
      return context.usageError(QStringLiteral("--mechanism and --hash apply only with --guid"));
    }
    bool ok = false;
    keyId = parser.value(keyIdOption).toUInt(&ok, 0);
    if (!ok) {
      return context.usageError(QStringLiteral("--key-id takes a number"));
    }
  }
  const QString config = context.configPath();
  if (config.isEmpty()) {
    return ExitFailure;
  }
  outputs.readPaths();

  SignableInput input;
  if (!input.open(parser.positionalArguments().first())) {
    return ExitFailure;
  }
  const QByteArray configPath = config.toUtf8();
  const QByteArray fileName = input.fileName().toUtf8();
  const unsigned int dataLength = input.size();
  const unsigned int fileSize = input.size();
  LibraryText result;
  CallOutcome outcome;
  QString subject;
  if (byGuid) {
    const QByteArray guid = parser.value(guidOption).toUtf8();
    const QByteArray mechanism = parser.value(mechanismOption).toUtf8();
    const QByteArray hash = parser.value(hashOption).toUtf8();
    outcome.status =
        ZARN::sign_binary(configPath.constData(), guid.constData(), mechanism.constData(),
                          hash.constData(), input.data(), &dataLength, result.receive(),
                          fileName.constData(), &fileSize, &outcome.code);
    subject = QStringLiteral("operation %1").arg(parser.value(guidOption));
  } else {
    const QByteArray spid = parser.value(spidOption).toUtf8();
    const QByteArray contentId = parser.value(contentIdOption).toUtf8();
    outcome.status = KVB::sign_binary(spid.constData(), &keyId, contentId.constData(), input.data(),
                                      &dataLength, result.receive(), configPath.constData(),
                                      fileName.constData(), &fileSize, &outcome.code);
    subject = QStringLiteral("SPID %1 key %2 content %3")
                  .arg(parser.value(spidOption))
                  .arg(keyId)
                  .arg(parser.value(contentIdOption));
  }
  return outputs.deliver(outcome, result.bytes(), subject);
}

}  // namespace zarn::cli
