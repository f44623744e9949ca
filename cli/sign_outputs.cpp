#include "sign_outputs.h"

#include <cstdio>

#include "output_file.h"

namespace zarn::cli {

SignOutputs::SignOutputs(CommandContext& context)
    : context_(context),
      outputOption_(QStringList{"o", "output"},
                    "Write the result document to FILE instead of standard output.", "FILE"),
      signatureOption_("signature-out", "Write the raw signature bytes to FILE.", "FILE"),
      publicKeyOption_("public-key-out", "Write the signing key's DER public key to FILE.",
                       "FILE") {
  context_.parser().addOption(outputOption_);
  context_.parser().addOption(signatureOption_);
  context_.parser().addOption(publicKeyOption_);
}

void SignOutputs::readPaths() {
  output_ = CommandContext::absoluteOutput(context_.parser().value(outputOption_));
  signatureOut_ = CommandContext::absoluteOutput(context_.parser().value(signatureOption_));
  publicKeyOut_ = CommandContext::absoluteOutput(context_.parser().value(publicKeyOption_));
}

int SignOutputs::deliver(const CallOutcome& outcome, const QByteArray& document,
                         const QString& subject) {
  if (!outcome.succeeded() && !outcome.pending()) {
    reportFailure(context_.name(), outcome);
    return exitStatusFor(outcome);
  }
  SignResult result;
  if (!result.parse(document)) {
    reportError(QStringLiteral("%1: the library handed back no readable result document")
                    .arg(context_.name()));
    return ExitFailure;
  }
  // A "success" must come with what the caller asked for; otherwise a
  // pipeline would ship a build whose signature file is missing or stale.
  QByteArray signature;
  QByteArray publicKey;
  if (outcome.succeeded()) {
    signature = result.signature();
    publicKey = result.publicKeyDer();
    if (!signatureOut_.isEmpty() && signature.isEmpty()) {
      reportError(QStringLiteral("%1: the result carries no signature").arg(context_.name()));
      return ExitFailure;
    }
    if (!publicKeyOut_.isEmpty() && publicKey.isEmpty()) {
      reportError(QStringLiteral("%1: the result carries no public key").arg(context_.name()));
      return ExitFailure;
    }
  }

  const bool toStdout = output_.isEmpty() || output_ == QLatin1String("-");
  QByteArray text = result.document();
  if (!text.endsWith('\n')) {
    text += '\n';
  }
  if ((!context_.summary() || !toStdout) && !writeOutput(output_, text)) {
    return ExitFailure;
  }
  if (outcome.succeeded()) {
    if (!signatureOut_.isEmpty() && !writeOutput(signatureOut_, signature)) {
      return ExitFailure;
    }
    if (!publicKeyOut_.isEmpty() && !writeOutput(publicKeyOut_, publicKey)) {
      return ExitFailure;
    }
  }

  const QString id = result.requestId();
  if (context_.summary()) {
    QString line;
    if (outcome.succeeded()) {
      line = QStringLiteral("signed: %1, status %2, signature %3 bytes")
                 .arg(subject, result.status())
                 .arg(signature.size());
    } else {
      // The request command's subject already is the request.
      const QString named = subject.endsWith(id) || id.isEmpty()
                                ? subject
                                : QStringLiteral("%1, request %2").arg(subject, id);
      line = QStringLiteral("pending: %1, status %2").arg(named, result.status());
    }
    std::fprintf(stdout, "%s\n", line.toLocal8Bit().constData());
  }
  if (outcome.pending()) {
    if (!signatureOut_.isEmpty() || !publicKeyOut_.isEmpty()) {
      reportError(QStringLiteral("%1: the request is still pending; no signature written yet")
                      .arg(context_.name()));
    }
    if (!id.isEmpty()) {
      reportError(
          QStringLiteral("request %1 is pending; 'zarn request %1 --wait' waits for it").arg(id));
    }
  }
  return exitStatusFor(outcome);
}

}  // namespace zarn::cli
