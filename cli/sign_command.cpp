/*
 * Runs the sign subcommand from its arguments to its exit status. The options are turned into one
 * SignTarget, named either by GUID or by SPID, and wrong combinations are refused before the
 * configuration is prepared. Several files are handed with that target to signBatch(), which takes
 * over from there. A single file, standard input or a ready digest is signed here, then waited for
 * if it is pending and --wait was given, and SignOutputs::deliver() writes what came of it. The
 * output paths are checked on both ways before anything is signed.
 */
#include "sign_command.h"

#include <QRegularExpression>

#include "command_context.h"
#include "library_call.h"
#include "request_poller.h"
#include "sign_batch.h"
#include "sign_call.h"
#include "sign_outputs.h"
#include "sign_result.h"
#include "signable_input.h"
#include "wait_interruption.h"
#include "wait_options.h"

namespace zarn::cli {

namespace {

// More calls at a time than this only queue up at the server.
constexpr int kMaxJobs = 64;

// Matches whole bytes only, so "abc" fails and "ab0c" passes. The length is left to the caller,
// because it depends on the hash. The pattern is compiled once, on first use.
const QRegularExpression& hexDigits() {
  static const QRegularExpression pattern(QStringLiteral("^(?:[0-9A-Fa-f]{2})+$"));
  return pattern;
}

// Waits for a request that signing left pending, when asked to; the outcome
// and document of the wait then stand for the signing.
// The request's id, once there is one, is what a person needs to go on
// after any failure or interruption: *requestId receives it.
void waitIfPending(const QByteArray& configPath, const WaitOptions& wait,
                   const WaitSettings& settings, const SignOutputs& outputs, CallOutcome* outcome,
                   LibraryText* result, QString* requestId) {
  // Does nothing without --wait or when the call already succeeded or failed, so the caller need
  // not test for either.
  if (!wait.waiting() || !outcome->pending()) {
    return;
  }
  SignResult document;
  if (!document.parse(result->bytes()) || document.requestId().isEmpty()) {
    return;  // deliver() reports what is wrong with it
  }
  // The id is copied out first, since the wait below receives the same result buffer to put its
  // own document in.
  const QString id = document.requestId();
  *requestId = id;
  note(QStringLiteral("request %1 was made; waiting for its signature (%2)")
           .arg(id, resumeText(id)));
  // Lives until the function returns and so covers the whole wait; it has to be set up before
  // waitForRequest() is entered.
  const WaitInterruption interruption(id, outputs.documentToStdout());
  qint64 waitedMs = 0;
  *outcome = waitForRequest(configPath, id, settings, result, &waitedMs);
  // An empty text means the end of the wait needs no message of its own.
  const QString end = waitEndText(*outcome, id, waitedMs);
  if (!end.isEmpty()) {
    reportError(end);
  }
}

}  // namespace

int runSign(const QStringList& args) {
  CommandContext context(
      QStringLiteral("sign"),
      QStringLiteral(
          "Signs files, or standard input given as '-', under a sign operation named\n"
          "either by its GUID or by SPID, key id and content id. FILE may also be a pipe\n"
          "or a shell's <(...). For one FILE the result document is printed; for several,\n"
          "one JSON line per file (file, status, code, request_id, signature_file).\n"
          "--digest signs a digest computed elsewhere instead of a FILE.\n"
          "Exit status (for several files the most serious one): 0 signed, 2 pending\n"
          "(see --wait), 3 authentication needed, 4 communication failure (retry may\n"
          "help), 1 failure."),
      CommandContext::NeedsConfig | CommandContext::ChoosesAccount | CommandContext::HasSummary);
  context.addPositional(QStringLiteral("files"),
                        QStringLiteral("The files to sign, or '-' for standard input alone."),
                        QStringLiteral("FILE|- [FILE...]"));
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
  const QCommandLineOption digestOption(
      "digest",
      "Sign this digest (hex, of --hash: 32, 48 or 64 bytes) instead of a FILE; with --guid "
      "only, for sign operations that take a hash.",
      "HEX");
  const QCommandLineOption jobsOption(
      "jobs", "Sign N files at a time (default 1), over the connections the library keeps.", "N",
      "1");
  parser.addOptions({guidOption, spidOption, keyIdOption, contentIdOption, mechanismOption,
                     hashOption, digestOption, jobsOption});
  const WaitOptions wait(context,
                         "Wait for a pending request to finish, as 'zarn request ID --wait' does.");
  // The constructor adds the output options to the parser, so this object must exist before
  // parse() reads the arguments.
  SignOutputs outputs(context);

  // No FILE at all has to pass here because --digest goes without one; a FILE that is really
  // missing is caught further down.
  if (const auto done = context.parse(args, 0, -1)) {
    return *done;
  }
  const QStringList files = parser.positionalArguments();
  SignTarget target;
  const bool byGuid = parser.isSet(guidOption);
  // Any one of the three options counts as choosing the SPID form, so a lone --key-id gets the
  // message about what --spid needs rather than the general one.
  target.bySpid =
      parser.isSet(spidOption) || parser.isSet(keyIdOption) || parser.isSet(contentIdOption);
  target.byDigest = parser.isSet(digestOption);
  // Equal means that both forms were given or neither was. Past this point exactly one holds, and
  // the else branch below can rely on --guid.
  if (byGuid == target.bySpid) {
    return context.usageError(
        QStringLiteral("give either --guid or --spid with --key-id and --content-id"));
  }
  if (target.bySpid) {
    if (!parser.isSet(spidOption) || !parser.isSet(keyIdOption) || !parser.isSet(contentIdOption)) {
      return context.usageError(QStringLiteral("--spid needs --key-id and --content-id"));
    }
    if (parser.isSet(mechanismOption) || parser.isSet(hashOption) || target.byDigest) {
      return context.usageError(
          QStringLiteral("--mechanism, --hash and --digest apply only with --guid"));
    }
    bool ok = false;
    // Base 0 takes the base from the prefix as in C: "31" and "0x1F" are both 31, while "010" is
    // 8. A sign, an empty value or a number too large for unsigned int clears ok.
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
    // Only a name that was given is checked. Without the option the field stays empty, which
    // stands for the library's default.
    if (parser.isSet(mechanismOption) && !isKnownMechanism(target.mechanism)) {
      return context.usageError(QStringLiteral("--mechanism is RSA_PKCS or RSA_PKCS_PSS, not '%1'")
                                    .arg(target.mechanism));
    }
    if (parser.isSet(hashOption) && !isKnownHash(target.hash)) {
      return context.usageError(
          QStringLiteral("--hash is SHA256, SHA384 or SHA512, not '%1'").arg(target.hash));
    }
  }
  if (target.byDigest) {
    if (!files.isEmpty()) {
      return context.usageError(
          QStringLiteral("--digest is signed instead of a FILE, not with '%1'").arg(files.first()));
    }
    const QString hex = parser.value(digestOption);
    // The hash was checked above or is the default, so the length is a real one: without --hash it
    // is SHA256, 32 bytes, and 64 hex digits are wanted.
    const int wanted = digestLength(target.hashName());
    if (!hexDigits().match(hex).hasMatch() || hex.size() != 2 * wanted) {
      return context.usageError(
          QStringLiteral("--digest takes the %1 bytes of a %2 digest as %3 hex digits")
              .arg(wanted)
              .arg(target.hashName())
              .arg(2 * wanted));
    }
    // fromHex() skips characters that are not hex digits, so without the check above a mistyped
    // digest would come out shorter instead of being refused.
    target.digest = QByteArray::fromHex(hex.toLatin1());
  } else if (files.isEmpty()) {
    return context.usageError(QStringLiteral("missing argument"));
  }
  // Standard input can be read through only once and has no name to put in an output pattern.
  if (files.size() > 1 && files.contains(QStringLiteral("-"))) {
    return context.usageError(QStringLiteral("'-' (standard input) is signed alone"));
  }
  bool jobsOk = false;
  // Checked for a single file too, although only signBatch() makes use of the number.
  const int jobs = parser.value(jobsOption).toInt(&jobsOk);
  if (!jobsOk || jobs < 1 || jobs > kMaxJobs) {
    return context.usageError(QStringLiteral("--jobs takes a number from 1 to %1, not '%2'")
                                  .arg(kMaxJobs)
                                  .arg(parser.value(jobsOption)));
  }
  // Fetched even without --wait, because the single-file path below dereferences it whether or not
  // there is a wait.
  const std::optional<WaitSettings> waitSettings = wait.settings();
  if (!waitSettings) {
    return ExitFailure;
  }
  const QString config = context.prepareServerCall();
  if (config.isEmpty()) {
    return ExitFailure;
  }
  const QByteArray configPath = config.toUtf8();

  if (files.size() > 1) {
    SignOutputs::BatchPaths paths;
    if (!outputs.prepareBatch(files, &paths)) {
      return ExitFailure;
    }
    // Every input is looked at before the first is signed: a typo in the
    // last name should not leave half a release signed.
    bool readable = true;
    for (const QString& file : files) {
      // check() stands to the left of && so that it runs for every file, and one run names all the
      // unreadable ones.
      readable = SignableInput::check(file) && readable;
    }
    if (!readable) {
      return ExitFailure;
    }
    BatchSettings settings;
    settings.configPath = configPath;
    settings.target = target;
    settings.jobs = jobs;
    if (wait.waiting()) {
      settings.wait = waitSettings;
    }
    return signBatch(context, files, settings, paths);
  }

  // Empty with --digest; prepare() then refuses a '{}' in an output path, as there is no file for
  // it to stand for.
  const QString file = files.isEmpty() ? QString() : files.first();
  // Has to come before failInput() and deliver(), which write to the paths it stores.
  if (!outputs.prepare(file)) {
    return ExitFailure;
  }
  LibraryText result;
  CallOutcome outcome;
  if (target.byDigest) {
    outcome = signDigest(configPath, target, &result);
  } else {
    SignableInput input;
    QString error;
    if (!input.open(file, &error)) {
      return outputs.failInput(error);
    }
    const std::optional<CallOutcome> signedInput = signOne(configPath, target, input, &result);
    // Reading can still fail after open() succeeded. The input then reports through the pointer it
    // got from open(), so error must stay in scope across signOne().
    if (!signedInput) {
      return outputs.failInput(error);
    }
    outcome = *signedInput;
  }
  QString requestId;
  // A finished wait replaces outcome and result, so deliver() sees only the final state. requestId
  // stays empty unless a wait was begun.
  waitIfPending(configPath, wait, *waitSettings, outputs, &outcome, &result, &requestId);
  return outputs.deliver(outcome, result.bytes(), target.subject(), target.mechanismName(),
                         target.hashName(), requestId);
}

}  // namespace zarn::cli
