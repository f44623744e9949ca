#include "sign_command.h"

#include "command_context.h"
#include "library_call.h"
#include "sign_call.h"
#include "sign_outputs.h"
#include "signable_input.h"

namespace zarn::cli {

int runSign(const QStringList& args) {
  CommandContext context(
      QStringLiteral("sign"),
      QStringLiteral(
          "Signs a file, or standard input given as '-', under a sign operation named\n"
          "either by its GUID or by SPID, key id and content id. FILE may also be a pipe\n"
          "or a shell's <(...). Prints the result document. Exit status: 0 signed,\n"
          "2 pending (see 'zarn request --wait'), 3 authentication needed, 1 failure."),
      CommandContext::NeedsConfig | CommandContext::ChoosesAccount | CommandContext::HasSummary);
  context.addPositional(QStringLiteral("file"), QStringLiteral("The file to sign, or '-'."),
                        QStringLiteral("FILE|-"));
  QCommandLineParser& parser = context.parser();
  const QCommandLineOption guidOption("guid", "Sign operation GUID.", "GUID");
  const QCommandLineOption spidOption(
      "spid", "SPID of the signing key (with --key-id and --content-id).", "SPID");
  const QCommandLineOption keyIdOption("key-id", "Key id under the SPID.", "N");
  const QCommandLineOption contentIdOption("content-id", "Content id under the SPID.", "ID");
  const QCommandLineOption mechanismOption(
      "mechanism",
      "RSA_PKCS (PKCS#1 v1.5, the default) or RSA_PKCS_PSS (PSS, SHA-256 only); with --guid "
      "only.",
      "NAME");
  const QCommandLineOption hashOption(
      "hash", "Hash algorithm: SHA256 (default), SHA384 or SHA512; with --guid only.", "NAME");
  parser.addOptions(
      {guidOption, spidOption, keyIdOption, contentIdOption, mechanismOption, hashOption});
  SignOutputs outputs(context);

  if (const auto done = context.parse(args, 1)) {
    return *done;
  }
  SignTarget target;
  const bool byGuid = parser.isSet(guidOption);
  target.bySpid =
      parser.isSet(spidOption) || parser.isSet(keyIdOption) || parser.isSet(contentIdOption);
  if (byGuid == target.bySpid) {
    return context.usageError(
        QStringLiteral("give either --guid or --spid with --key-id and --content-id"));
  }
  if (target.bySpid) {
    if (!parser.isSet(spidOption) || !parser.isSet(keyIdOption) || !parser.isSet(contentIdOption)) {
      return context.usageError(QStringLiteral("--spid needs --key-id and --content-id"));
    }
    if (parser.isSet(mechanismOption) || parser.isSet(hashOption)) {
      return context.usageError(QStringLiteral("--mechanism and --hash apply only with --guid"));
    }
    bool ok = false;
    target.keyId = parser.value(keyIdOption).toUInt(&ok, 0);
    if (!ok) {
      return context.usageError(QStringLiteral("--key-id takes a number"));
    }
    target.spid = parser.value(spidOption);
    target.contentId = parser.value(contentIdOption);
  } else {
    target.guid = parser.value(guidOption);
    target.mechanism = parser.value(mechanismOption);
    target.hash = parser.value(hashOption);
    if (parser.isSet(mechanismOption) && !isKnownMechanism(target.mechanism)) {
      return context.usageError(QStringLiteral("--mechanism is RSA_PKCS or RSA_PKCS_PSS, not '%1'")
                                    .arg(target.mechanism));
    }
    if (parser.isSet(hashOption) && !isKnownHash(target.hash)) {
      return context.usageError(
          QStringLiteral("--hash is SHA256, SHA384 or SHA512, not '%1'").arg(target.hash));
    }
  }
  const QString config = context.prepareServerCall();
  if (config.isEmpty() || !outputs.prepare()) {
    return ExitFailure;
  }

  SignableInput input;
  if (!input.open(parser.positionalArguments().first())) {
    return ExitFailure;
  }
  LibraryText result;
  const CallOutcome outcome = signOne(config.toUtf8(), target, input, &result);
  return outputs.deliver(outcome, result.bytes(), target.subject(), target.mechanismName(),
                         target.hashName());
}

}  // namespace zarn::cli
