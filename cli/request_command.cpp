/*
 * Looks up one sign request by id and hands what came back to the output code. Options must be
 * registered before parse(), and the settings, configuration and outputs are checked before the
 * server is asked. After that there are two paths, one look or the polling loop shared with the
 * batch, and both fill the same result and outcome. A single deliver() call then turns these into
 * files, text and the exit status, so both paths report alike.
 */
#include "request_command.h"

#include <zarn.h>

#include "command_context.h"
#include "library_call.h"
#include "request_poller.h"
#include "sign_outputs.h"
#include "wait_interruption.h"
#include "wait_options.h"

namespace zarn::cli {

int runRequest(const QStringList& args) {
  CommandContext context(
      QStringLiteral("request"),
      QStringLiteral(
          "Shows the state of a sign request by its id, optionally waiting until it is\n"
          "no longer pending. Exit status: 0 complete, 2 still pending, 3 authentication\n"
          "needed, 4 communication failure (retry may help), 1 failure."),
      CommandContext::NeedsConfig | CommandContext::ChoosesAccount | CommandContext::HasSummary);
  context.addPositional(QStringLiteral("id"), QStringLiteral("The sign request id."),
                        QStringLiteral("ID"));
  const WaitOptions wait(context, "Poll until the request leaves pending.");
  SignOutputs outputs(context);

  if (const auto done = context.parse(args, 1)) {
    return *done;
  }
  const std::optional<WaitSettings> settings = wait.settings();
  if (!settings) {
    return ExitFailure;
  }
  const QString config = context.prepareServerCall();
  if (config.isEmpty() || !outputs.prepare()) {
    return ExitFailure;
  }

  // first() needs a non-empty list, so the id is read only after parse() has let the command go
  // on.
  const QString id = context.parser().positionalArguments().first();
  const QByteArray configPath = config.toUtf8();
  LibraryText result;
  CallOutcome outcome;
  if (wait.waiting()) {
    // Lives for this block only: set up before the first look and gone before deliver() writes
    // anything.
    const WaitInterruption interruption(id, outputs.documentToStdout());
    qint64 waitedMs = 0;
    outcome = waitForRequest(configPath, id, *settings, &result, &waitedMs);
    const QString end = waitEndText(outcome, id, waitedMs);
    if (!end.isEmpty()) {
      reportError(end);
    }
  } else {
    // A named copy, because the lambda passes a raw pointer into it that must stay valid during
    // the call.
    const QByteArray requestId = id.toUtf8();
    outcome = runCall(context.name(), [&](int* code) {
      return zarn_fetch_request_id(configPath.constData(), requestId.constData(), result.receive(),
                                   code);
    });
  }
  return outputs.deliver(outcome, result.bytes(), QStringLiteral("request %1").arg(id),
                         QStringLiteral("RSA_PKCS"), QStringLiteral("SHA256"), id);
}

}  // namespace zarn::cli
