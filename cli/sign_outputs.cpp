/*
 * Settles where the result document, the signature and the public key go, and later writes them
 * and works out the exit status. One of prepare() and prepareBatch() runs after the options are
 * parsed and before anything is sent. prepare() keeps the paths in members, which failInput() and
 * deliver() then write to, while prepareBatch() hands the paths for each file back to its caller.
 * Throughout, an empty path means that an output was not asked for and "-" means standard output.
 */
#include "sign_outputs.h"

#include <zarn.h>

#include <QFileInfo>
#include <QHash>
#include <QJsonDocument>
#include <cstdio>

#include "output_file.h"
#include "sign_summary.h"

namespace zarn::cli {

namespace {

bool isStdout(const QString& path) { return path == QLatin1String("-"); }

bool isFilePath(const QString& path) { return !path.isEmpty() && !isStdout(path); }

const QString kFilePlaceholder = QStringLiteral("{}");

// Two outputs in one regular file would leave only the last; a device such
// as /dev/null may take several.
bool clash(const QString& a, const QString& b) {
  // Once the two are known to be equal, testing a alone shows that neither is empty or standard
  // output.
  if (!isFilePath(a) || a != b) {
    return false;
  }
  // A path that does not exist yet counts as a regular file, since the first write would create
  // one.
  const QFileInfo info(a);
  return !info.exists() || info.isFile();
}

// The same regular file by its name or, when both exist, by the file they
// lead to: writing a signature over the file being signed would lose it.
bool sameRegularFile(const QString& output, const QString& input) {
  // A digest or standard input leaves no named file that could be overwritten.
  if (!isFilePath(output) || input.isEmpty() || isStdout(input)) {
    return false;
  }
  const QFileInfo out(output);
  const QFileInfo in(input);
  if (out.exists() && !out.isFile()) {
    return false;  // a device or pipe
  }
  // Equal names are enough, whether or not the file exists.
  if (out.absoluteFilePath() == in.absoluteFilePath()) {
    return true;
  }
  // canonicalFilePath() follows links but is empty for a missing file, so without the exists()
  // tests two missing files would look like the same one.
  return out.exists() && in.exists() && out.canonicalFilePath() == in.canonicalFilePath();
}

}  // namespace

bool SignOutputs::keepsInputs(const QString& option, const QString& path,
                              const QStringList& inputs) const {
  for (const QString& input : inputs) {
    if (sameRegularFile(path, input)) {
      context_.usageError(
          QStringLiteral("%1 '%2' is a file to sign; it would be overwritten").arg(option, path));
      return false;
    }
  }
  return true;
}

// The options are kept as members because the parser is later asked for their values through them,
// and messages take their names from them. The context is held by reference and must outlive this
// object.
SignOutputs::SignOutputs(CommandContext& context)
    : context_(context),
      outputOption_(QStringList{"o", "output"},
                    "Write the result document (JSON; for several files of sign, their JSON "
                    "lines) to FILE instead of standard output.",
                    "FILE"),
      signatureOption_("signature-out",
                       "Write the raw signature bytes to FILE; '{}' in it stands for the FILE "
                       "signed (so '{}.sig' for several files). '-' writes them alone to "
                       "standard output (the document then goes only to -o FILE).",
                       "FILE"),
      publicKeyOption_("public-key-out",
                       "Write the signing key's public key to FILE as DER PKCS#1 RSAPublicKey; "
                       "'{}' and '-' as for --signature-out.",
                       "FILE") {
  context_.parser().addOption(outputOption_);
  context_.parser().addOption(signatureOption_);
  context_.parser().addOption(publicKeyOption_);
}

bool SignOutputs::expanded(const QCommandLineOption& option, const QString& file,
                           QString* path) const {
  // Empty when the option was not given; that holds no placeholder and passes through. *path is
  // set only on success.
  QString value = context_.parser().value(option);
  if (value.contains(kFilePlaceholder)) {
    if (file.isEmpty() || isStdout(file)) {
      context_.usageError(
          QStringLiteral("'{}' in --%1 stands for FILE, and there is no file to sign here")
              .arg(option.names().first()));
      return false;
    }
    // Each '{}' is replaced by the name as given, directories included: 'out/{}.sig' for 'a/b.bin'
    // becomes 'out/a/b.bin.sig'.
    value.replace(kFilePlaceholder, file);
  }
  *path = CommandContext::absoluteOutput(value);
  return true;
}

bool SignOutputs::prepare(const QString& file) {
  const QCommandLineParser& parser = context_.parser();
  output_ = CommandContext::absoluteOutput(parser.value(outputOption_));
  if (!expanded(signatureOption_, file, &signatureOut_) ||
      !expanded(publicKeyOption_, file, &publicKeyOut_)) {
    return false;
  }

  // Names the option that takes standard output for raw bytes, for use in the messages below;
  // empty when neither does. If both ask for it, the next check refuses them.
  const QString stdoutTaker = isStdout(signatureOut_)   ? QStringLiteral("--signature-out -")
                              : isStdout(publicKeyOut_) ? QStringLiteral("--public-key-out -")
                                                        : QString();
  if (isStdout(signatureOut_) && isStdout(publicKeyOut_)) {
    context_.usageError(QStringLiteral(
        "--signature-out - and --public-key-out - cannot both take standard output"));
    return false;
  }
  // Only an explicit '-o -' is a conflict. With no -o the document simply gives way and is written
  // nowhere.
  if (!stdoutTaker.isEmpty() && isStdout(output_)) {
    context_.usageError(
        QStringLiteral("-o - and %1 cannot both take standard output").arg(stdoutTaker));
    return false;
  }
  if (!stdoutTaker.isEmpty() && context_.summary()) {
    context_.usageError(
        QStringLiteral("--summary prints to standard output, which %1 takes").arg(stdoutTaker));
    return false;
  }
  // Standard output carries one thing at a time, so the document goes there only when no file, raw
  // bytes or summary was chosen instead.
  documentToStdout_ = !isFilePath(output_) && stdoutTaker.isEmpty() && !context_.summary();

  // The three ways to pair the three outputs, each with the option names for the message. Unused
  // outputs and "-" need no special case, as clash() passes over them.
  const struct {
    const char* first;
    const QString& firstPath;
    const char* second;
    const QString& secondPath;
  } pairs[] = {{"-o", output_, "--signature-out", signatureOut_},
               {"-o", output_, "--public-key-out", publicKeyOut_},
               {"--signature-out", signatureOut_, "--public-key-out", publicKeyOut_}};
  for (const auto& pair : pairs) {
    if (clash(pair.firstPath, pair.secondPath)) {
      context_.usageError(
          QStringLiteral("%1 and %2 name the same file '%3'")
              .arg(QLatin1String(pair.first), QLatin1String(pair.second), pair.firstPath));
      return false;
    }
  }
  // May hold just an empty name, which sameRegularFile() never matches.
  const QStringList inputs{file};
  // The chain stops at the first failure, so a single problem is reported, and the paths are
  // checked for writing only after none of them turned out to be the input.
  return keepsInputs(QStringLiteral("-o"), output_, inputs) &&
         keepsInputs(QStringLiteral("--signature-out"), signatureOut_, inputs) &&
         keepsInputs(QStringLiteral("--public-key-out"), publicKeyOut_, inputs) &&
         checkOutputPath(QStringLiteral("-o"), output_) &&
         checkOutputPath(QStringLiteral("--signature-out"), signatureOut_) &&
         checkOutputPath(QStringLiteral("--public-key-out"), publicKeyOut_);
}

// Of the members only output_ is set here. Signature and key paths go into *paths, in the order of
// files, so that entry i of each list belongs to files[i].
bool SignOutputs::prepareBatch(const QStringList& files, BatchPaths* paths) {
  const QCommandLineParser& parser = context_.parser();
  if (context_.summary()) {
    context_.usageError(
        QStringLiteral("--summary is for one FILE; with several, each gets a JSON line to read"));
    return false;
  }
  for (const QCommandLineOption* option : {&signatureOption_, &publicKeyOption_}) {
    const QString value = parser.value(*option);
    const QString name = option->names().first();
    if (isStdout(value)) {
      context_.usageError(
          QStringLiteral("--%1 - is for one FILE; with several, give a pattern such as '{}.%2'")
              .arg(name, name == QLatin1String("signature-out") ? QStringLiteral("sig")
                                                                : QStringLiteral("der")));
      return false;
    }
    // A bare '{}' gets past this test, but it expands to the input itself, and for a regular file
    // keepsInputs() refuses it below.
    if (!value.isEmpty() && !value.contains(kFilePlaceholder)) {
      context_.usageError(QStringLiteral("--%1 needs '{}' for each FILE with several files "
                                         "(e.g. '{}.sig'), not '%2'")
                              .arg(name, value));
      return false;
    }
  }
  output_ = CommandContext::absoluteOutput(parser.value(outputOption_));
  // No -o and '-o -' come to the same here: the JSON lines go to standard output.
  paths->lines = isFilePath(output_) ? output_ : QStringLiteral("-");
  if (!keepsInputs(QStringLiteral("-o"), output_, files) ||
      !checkOutputPath(QStringLiteral("-o"), output_)) {
    return false;
  }

  // Every path with the option and file it came from, so that a clash names
  // both.
  QHash<QString, QString> taken;
  if (isFilePath(output_)) {
    taken.insert(output_, QStringLiteral("-o"));
  }
  paths->signatures.clear();
  paths->publicKeys.clear();
  for (const QString& file : files) {
    QString signature;
    QString publicKey;
    if (!expanded(signatureOption_, file, &signature) ||
        !expanded(publicKeyOption_, file, &publicKey)) {
      return false;
    }
    // Refers to the two strings of this round of the loop, so that both go through the same
    // checks.
    const struct {
      const char* option;
      const QString& path;
    } outputs[] = {{"--signature-out", signature}, {"--public-key-out", publicKey}};
    for (const auto& output : outputs) {
      // Not asked for, so there is nothing to check; the empty string is still added to its list
      // below to keep the positions in step.
      if (output.path.isEmpty()) {
        continue;
      }
      const QString origin = QStringLiteral("%1 of '%2'").arg(QLatin1String(output.option), file);
      const auto earlier = taken.constFind(output.path);
      // The hash has already found an equal path, so comparing the path with itself only asks
      // whether it is a regular file or a new one; /dev/null may be shared. Naming one file twice
      // with '{}.sig' ends here, and so does giving both options the same pattern.
      if (earlier != taken.constEnd() && clash(output.path, output.path)) {
        context_.usageError(QStringLiteral("%1 and %2 name the same file '%3'")
                                .arg(earlier.value(), origin, output.path));
        return false;
      }
      taken.insert(output.path, origin);
      // Compared with all the inputs, not just this one: signing 'a' and 'a.sig' with '{}.sig'
      // would write the signature of the first over the second.
      if (!keepsInputs(QLatin1String(output.option), output.path, files) ||
          !checkOutputPath(QLatin1String(output.option), output.path)) {
        return false;
      }
    }
    paths->signatures << signature;
    paths->publicKeys << publicKey;
  }
  return true;
}

// A file given with -o wins whatever standard output is used for. Otherwise the answer is the flag
// prepare() worked out, and an empty path tells the writers to skip the document.
QString SignOutputs::documentPath() const {
  if (isFilePath(output_)) {
    return output_;
  }
  return documentToStdout_ ? QStringLiteral("-") : QString();
}

// Each write is called to the left of &&, so one that fails does not keep the others from being
// tried; the return value is true only if all of them worked.
bool SignOutputs::writeResults(const CallOutcome& outcome, const SignResult& result) {
  bool written = true;
  const QString document = documentPath();
  if (!document.isEmpty()) {
    QByteArray text = result.document();
    // The document is written just as it was received, with a line end added only if it lacks one.
    if (!text.endsWith('\n')) {
      text += '\n';
    }
    written = writeOutput(document, text) && written;
  }
  // A pending request has a document but no signature yet, so the other two files are left alone.
  if (outcome.succeeded()) {
    if (!signatureOut_.isEmpty()) {
      written = writeOutput(signatureOut_, result.signature()) && written;
    }
    if (!publicKeyOut_.isEmpty()) {
      written = writeOutput(publicKeyOut_, result.publicKeyDer()) && written;
    }
  }
  return written;
}

void SignOutputs::writeFailureDocument(const QJsonObject& document) {
  const QString path = documentPath();
  // Standard output then belongs to raw bytes or the summary, and JSON must not be mixed into it.
  if (path.isEmpty()) {
    return;
  }
  // The result of the write is not needed, as the callers return a failure status in any case.
  writeOutput(path, QJsonDocument(document).toJson(QJsonDocument::Compact) + '\n');
}

int SignOutputs::failInput(const QString& message) {
  reportError(message);
  // The same keys as in the failure document of deliver(), so that a script can read both alike.
  // The code is null because no library return code describes the failure.
  writeFailureDocument({{QStringLiteral("status"), QLatin1String(exitStatusName(ExitFailure))},
                        {QStringLiteral("code"), QJsonValue()},
                        {QStringLiteral("kind"), QLatin1String(kindName(ZARN_ERROR_LOCAL))},
                        {QStringLiteral("cause"), message},
                        {QStringLiteral("request_id"), QJsonValue()}});
  return ExitFailure;
}

int SignOutputs::deliver(const CallOutcome& outcome, const QByteArray& document,
                         const QString& subject, const QString& requestedMechanism,
                         const QString& requestedHash, const QString& requestId) {
  // The document is not looked at after a failed call. A request id can therefore only come from
  // the argument, which the caller fills when a wait was begun.
  if (!outcome.succeeded() && !outcome.pending()) {
    context_.reportCallFailure(outcome);
    const char* kind = kindName(outcome.kind);
    // The library's own detail is preferred; when it is blank, the general message for the code
    // takes its place, so that the cause is not left empty for want of a detail.
    const QString cause = outcome.detail.trimmed();
    writeFailureDocument(
        {{QStringLiteral("status"), QLatin1String(exitStatusName(exitStatusFor(outcome)))},
         {QStringLiteral("code"), hexCode(outcome.returnCode())},
         {QStringLiteral("kind"), kind != nullptr ? QJsonValue(QLatin1String(kind)) : QJsonValue()},
         {QStringLiteral("cause"),
          cause.isEmpty() ? QString::fromUtf8(zarn_code_message(outcome.code)) : cause},
         {QStringLiteral("request_id"),
          requestId.isEmpty() ? QJsonValue() : QJsonValue(requestId)}});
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
  if (outcome.succeeded()) {
    // Checked before writeResults(), so an incomplete result leaves no output written at all.
    // Damaged base64 is caught here too, because SignResult decodes it to nothing.
    if (!signatureOut_.isEmpty() && result.signature().isEmpty()) {
      reportError(QStringLiteral("%1: the result carries no signature").arg(context_.name()));
      return ExitFailure;
    }
    if (!publicKeyOut_.isEmpty() && result.publicKeyDer().isEmpty()) {
      reportError(QStringLiteral("%1: the result carries no public key").arg(context_.name()));
      return ExitFailure;
    }
  }

  const QString id = result.requestId();
  if (!writeResults(outcome, result)) {
    // The server has made (or is making) the signature; it is not lost as
    // long as the user knows where to fetch it.
    if (!id.isEmpty()) {
      reportError(QStringLiteral("the request is %1 on the server: `zarn request %1 "
                                 "--signature-out FILE` fetches it again")
                      .arg(id));
    }
    return ExitFailure;
  }

  // Printed only after the files are written, so that a failed write cannot be followed by a
  // summary saying the input was signed.
  if (context_.summary()) {
    const QString text = outcome.succeeded()
                             ? signedSummary(subject, result, requestedMechanism, requestedHash)
                             : pendingSummary(subject, result);
    if (!writeOutput(QStringLiteral("-"), text.toUtf8())) {
      return ExitFailure;
    }
  }
  if (outcome.pending()) {
    // Pending is not treated as a failure, but the files asked for do not hold this signature, and
    // the user is told so.
    if (!signatureOut_.isEmpty() || !publicKeyOut_.isEmpty()) {
      reportError(QStringLiteral("%1: the request is still pending; no signature written yet")
                      .arg(context_.name()));
    }
    if (!id.isEmpty()) {
      note(QStringLiteral("request %1 is pending; 'zarn request %1 --wait' waits for it").arg(id));
    }
  }
  // Success and pending both end here, each with the status exitStatusFor() gives it.
  return exitStatusFor(outcome);
}

}  // namespace zarn::cli
