/*
 * Asks the signing server for the account's identity, its permissions or the list of sign
 * requests. Each command declares its options, parses them and hands printDocument a lambda that
 * wraps one library function. printDocument does the rest in a fixed order: configuration, output
 * path, call, then the document or its summary. The query is not sent until the output path has
 * passed its check.
 */
#include "query_commands.h"

#include <zarn.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <functional>

#include "command_context.h"
#include "library_call.h"
#include "output_file.h"
#include "summary.h"

namespace zarn::cli {

namespace {

// Shared by the three queries, so that they accept the same common options; printDocument relies
// on it when it asks for a configuration and for summary().
constexpr int kServerQuery =
    CommandContext::NeedsConfig | CommandContext::ChoosesAccount | CommandContext::HasSummary;

// The shared tail of the queries: run the call, then print the document or
// its summary.
int printDocument(CommandContext& context, const QCommandLineOption& outputOption,
                  const std::function<int(const char*, char**, int*)>& call) {
  // Empty means the preparation failed; nothing has been asked of the server by the query yet.
  const QString config = context.prepareServerCall();
  if (config.isEmpty()) {
    return ExitFailure;
  }
  const QString output = CommandContext::absoluteOutput(context.parser().value(outputOption));
  if (!checkOutputPath(QStringLiteral("-o"), output)) {
    return ExitFailure;
  }
  const QByteArray configPath = config.toUtf8();
  LibraryText document;
  // The lambda fits the query's three arguments to runCall, which knows only the code pointer.
  // document lives outside it, so the text is still there after the call and is released when this
  // function returns.
  const CallOutcome outcome = runCall(context.name(), [&](int* code) {
    return call(configPath.constData(), document.receive(), code);
  });
  // Leaves before writeOutput, so a failed query does not touch an existing output file.
  if (!outcome.succeeded()) {
    context.reportCallFailure(outcome);
    return exitStatusFor(outcome);
  }
  QByteArray bytes = document.bytes();
  // The closing newline is added only to the document itself: "{}" is written as three bytes. A
  // summary is written just as summarizeDocument returns it.
  if (context.summary()) {
    bytes = summarizeDocument(bytes).toUtf8();
  } else if (!bytes.endsWith('\n')) {
    bytes += '\n';
  }
  return writeOutput(output, bytes) ? ExitSuccess : ExitFailure;
}

// Returns a new object for each command, which must both add it to its parser and pass it to
// printDocument, where the value is looked up by the option's names.
QCommandLineOption outputOption() {
  return QCommandLineOption(QStringList{"o", "output"},
                            "Write the document to FILE instead of standard output.", "FILE");
}

}  // namespace

int runIdentity(const QStringList& args) {
  CommandContext context(QStringLiteral("identity"),
                         QStringLiteral("Asks the signing server who the current account is."),
                         kServerQuery);
  const QCommandLineOption output = outputOption();
  context.parser().addOption(output);
  if (const auto done = context.parse(args, 0)) {
    return *done;
  }
  return printDocument(context, output, [](const char* config, char** out, int* code) {
    return zarn_get_identity(config, out, code);
  });
}

int runPermissions(const QStringList& args) {
  CommandContext context(
      QStringLiteral("permissions"),
      QStringLiteral("Lists the projects and sign operations the current account may use."),
      kServerQuery);
  const QCommandLineOption output = outputOption();
  const QCommandLineOption kvbOption("kvb", "In the KVB layout (by SPID and key id).");
  context.parser().addOptions({output, kvbOption});
  if (const auto done = context.parse(args, 0)) {
    return *done;
  }
  // --kvb only changes which library function is called; output, summary and failures are handled
  // the same way for both layouts.
  if (context.parser().isSet(kvbOption)) {
    return printDocument(context, output, [](const char* config, char** out, int* code) {
      return zarn_kvb_fetch_user_permissions(config, out, code);
    });
  }
  return printDocument(context, output, [](const char* config, char** out, int* code) {
    return zarn_fetch_user_permissions(config, out, code);
  });
}

int runRequests(const QStringList& args) {
  CommandContext context(QStringLiteral("requests"),
                         QStringLiteral("Lists the sign requests on the signing server."),
                         kServerQuery);
  const QCommandLineOption output = outputOption();
  const QCommandLineOption keyOption("filter-key", "Filter by this key (with --filter-arg).",
                                     "KEY");
  const QCommandLineOption argOption("filter-arg", "The value the filter key must have.", "VALUE");
  context.parser().addOptions({output, keyOption, argOption});
  if (const auto done = context.parse(args, 0)) {
    return *done;
  }
  // Comparing the two flags catches exactly the case of one without the other; both or neither may
  // pass.
  if (context.parser().isSet(keyOption) != context.parser().isSet(argOption)) {
    return context.usageError(QStringLiteral("--filter-key and --filter-arg go together"));
  }
  // Built with the JSON classes, so a value with quotes cannot break out of
  // its string.
  QJsonObject filterObject;
  if (context.parser().isSet(keyOption)) {
    filterObject.insert(QStringLiteral("filter_key"), context.parser().value(keyOption));
    filterObject.insert(QStringLiteral("filter_arg"), context.parser().value(argOption));
  }
  // Without a filter the object stays empty and the library gets "{}". With key a and value b it
  // gets {"filter_arg":"b","filter_key":"a"}, as QJsonObject keeps its keys sorted.
  const QByteArray filter = QJsonDocument(filterObject).toJson(QJsonDocument::Compact);
  // Capturing filter by reference is enough, because printDocument runs the lambda before it
  // returns and filter outlives that call.
  return printDocument(context, output, [&filter](const char* config, char** out, int* code) {
    return zarn_fetch_requests(config, filter.constData(), out, code);
  });
}

}  // namespace zarn::cli
