#include "account_command.h"

#include <zarnlib.h>

#include <cstdio>
#include <functional>

#include "command_context.h"
#include "library_call.h"
#include "output_file.h"
#include "password_prompt.h"
#include "summary.h"

namespace zarn::cli {

namespace {

using NameCall = std::function<int(const char*, int*)>;
using PasswordCall = std::function<int(const char*, const char*, const char*, int*)>;

// add, remove, default and forget-password: a user name in, nothing out.
int runNameAction(const QStringList& args, const QString& action, const QString& description,
                  const QString& done, const NameCall& call) {
  CommandContext context(QStringLiteral("account ") + action, description, CommandContext::None);
  context.addPositional(QStringLiteral("name"), QStringLiteral("The account's user name."),
                        QStringLiteral("NAME"));
  if (const auto finished = context.parse(args, 1)) {
    return *finished;
  }
  const QString name = context.parser().positionalArguments().first();
  const QByteArray userName = name.toUtf8();
  CallOutcome outcome;
  outcome.status = call(userName.constData(), &outcome.code);
  if (!outcome.succeeded()) {
    reportFailure(context.name(), outcome);
    return exitStatusFor(outcome);
  }
  std::fprintf(stderr, "zarn: %s\n", done.arg(name).toLocal8Bit().constData());
  return ExitSuccess;
}

// login and persist-password: the password comes from the terminal or stdin.
int runPasswordAction(const QStringList& args, const QString& action, const QString& description,
                      const QString& done, const PasswordCall& call) {
  CommandContext context(
      QStringLiteral("account ") + action,
      description + QStringLiteral("\nThe password is read from the terminal without "
                                   "echo, or from standard input when it is not a "
                                   "terminal."),
      CommandContext::NeedsConfig);
  context.addPositional(QStringLiteral("name"), QStringLiteral("The account's user name."),
                        QStringLiteral("NAME"));
  if (const auto finished = context.parse(args, 1)) {
    return *finished;
  }
  const QString config = context.configPath();
  if (config.isEmpty()) {
    return ExitFailure;
  }
  const QString name = context.parser().positionalArguments().first();
  Secret password;
  if (!readPassword(QStringLiteral("Password for %1: ").arg(name), &password)) {
    return ExitFailure;
  }
  const QByteArray userName = name.toUtf8();
  const QByteArray configPath = config.toUtf8();
  CallOutcome outcome;
  outcome.status =
      call(userName.constData(), password.c_str(), configPath.constData(), &outcome.code);
  if (!outcome.succeeded()) {
    reportFailure(context.name(), outcome);
    return exitStatusFor(outcome);
  }
  std::fprintf(stderr, "zarn: %s\n", done.arg(name).toLocal8Bit().constData());
  return ExitSuccess;
}

int runList(const QStringList& args) {
  CommandContext context(QStringLiteral("account list"),
                         QStringLiteral("Lists the local accounts."), CommandContext::HasSummary);
  if (const auto finished = context.parse(args, 0)) {
    return *finished;
  }
  LibraryText listing;
  CallOutcome outcome;
  outcome.status = ZARNAUTH::list_accounts(listing.receive(), &outcome.code);
  if (!outcome.succeeded()) {
    reportFailure(context.name(), outcome);
    return exitStatusFor(outcome);
  }
  // The library hands out no text at all when there are no accounts; scripts
  // still get a document of the same shape.
  QByteArray bytes =
      listing.isNull() ? QByteArray("{\n    \"accounts\": [\n    ]\n}\n") : listing.bytes();
  if (context.summary()) {
    bytes = summarizeAccounts(bytes).toUtf8();
  } else if (!bytes.endsWith('\n')) {
    bytes += '\n';
  }
  return writeOutput(QString(), bytes) ? ExitSuccess : ExitFailure;
}

constexpr const char* kAccountHelp =
    "Usage: zarn account ACTION [options] [NAME]\n"
    "Manages the local accounts of the signing service.\n"
    "\n"
    "Actions:\n"
    "  add NAME               Add an account.\n"
    "  remove NAME            Remove an account and its stored token.\n"
    "  default NAME           Make NAME the account that server calls use.\n"
    "  list                   List the accounts (JSON, or --summary).\n"
    "  login NAME             Obtain a token for NAME (password from terminal or stdin).\n"
    "  persist-password NAME  Keep NAME's password in the credential store\n"
    "                         (generic system accounts only).\n"
    "  forget-password NAME   Remove NAME's password from the credential store.\n"
    "\n"
    "'zarn account ACTION --help' describes each action.\n";

}  // namespace

int runAccount(const QStringList& args) {
  // args: program name, then the action and its arguments.
  if (args.size() < 2 || args.at(1) == QLatin1String("--help") ||
      args.at(1) == QLatin1String("-h")) {
    std::fputs(kAccountHelp, args.size() < 2 ? stderr : stdout);
    return args.size() < 2 ? ExitFailure : ExitSuccess;
  }
  const QString action = args.at(1);
  QStringList rest = args.mid(2);
  rest.prepend(args.first());

  if (action == QLatin1String("add")) {
    return runNameAction(
        rest, action, QStringLiteral("Adds a local account."), QStringLiteral("account %1 added"),
        [](const char* name, int* code) { return ZARNAUTH::add_account(name, code); });
  }
  if (action == QLatin1String("remove")) {
    return runNameAction(
        rest, action, QStringLiteral("Removes a local account and its stored token."),
        QStringLiteral("account %1 removed"),
        [](const char* name, int* code) { return ZARNAUTH::remove_account(name, code); });
  }
  if (action == QLatin1String("default")) {
    return runNameAction(
        rest, action, QStringLiteral("Makes an account the one that server calls use."),
        QStringLiteral("account %1 is the default"),
        [](const char* name, int* code) { return ZARNAUTH::set_default_account(name, code); });
  }
  if (action == QLatin1String("forget-password")) {
    return runNameAction(
        rest, action, QStringLiteral("Removes an account's persisted password."),
        QStringLiteral("password of %1 forgotten"),
        [](const char* name, int* code) { return ZARNAUTH::forget_persisted_pw(name, code); });
  }
  if (action == QLatin1String("list")) {
    return runList(rest);
  }
  if (action == QLatin1String("login")) {
    return runPasswordAction(
        rest, action,
        QStringLiteral("Authenticates an account and stores its token for later calls."),
        QStringLiteral("logged in as %1"),
        [](const char* name, const char* password, const char* config, int* code) {
          return ZARNAUTH::authenticate(name, password, config, code);
        });
  }
  if (action == QLatin1String("persist-password")) {
    return runPasswordAction(
        rest, action,
        QStringLiteral("Keeps a generic system account's password in the credential store."),
        QStringLiteral("password of %1 persisted"),
        [](const char* name, const char* password, const char* config, int* code) {
          return ZARNAUTH::set_persisted_pw(name, password, config, code);
        });
  }
  reportError(
      QStringLiteral("account: unknown action '%1' (see 'zarn account --help')").arg(action));
  return ExitFailure;
}

}  // namespace zarn::cli
