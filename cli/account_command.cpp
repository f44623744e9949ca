#include "account_command.h"

#include <zarn.h>

#include <cstdio>
#include <functional>

#include "account_listing.h"
#include "command_context.h"
#include "library_call.h"
#include "output_file.h"
#include "password_prompt.h"
#include "summary.h"

namespace zarn::cli {

namespace {

using NameCall = std::function<int(const char*, int*)>;

// Parses "account ACTION NAME" and returns the name, or the exit status.
std::optional<int> parseNamed(CommandContext& context, const QStringList& args, QString* name) {
  context.addPositional(QStringLiteral("name"), QStringLiteral("The account's user name."),
                        QStringLiteral("NAME"));
  if (const auto finished = context.parse(args, 1)) {
    return finished;
  }
  *name = context.parser().positionalArguments().first();
  return std::nullopt;
}

CallOutcome callWithName(const CommandContext& context, const QString& name, const NameCall& call) {
  const QByteArray userName = name.toUtf8();
  return runCall(context.name(), [&](int* code) { return call(userName.constData(), code); });
}

// add: the first account becomes the default, since no server command works
// without one and a new user would not know to ask for it.
int runAdd(const QStringList& args) {
  CommandContext context(QStringLiteral("account add"),
                         QStringLiteral("Adds a local account. The first account added, or one "
                                        "added while no account\nis the default, becomes the "
                                        "default."),
                         CommandContext::None);
  QString name;
  if (const auto finished = parseNamed(context, args, &name)) {
    return *finished;
  }
  const CallOutcome added = callWithName(
      context, name, [](const char* user, int* code) { return zarn_add_account(user, code); });
  if (!added.succeeded()) {
    reportFailure(context.name(), added);
    return exitStatusFor(added);
  }
  AccountListing accounts;
  if (!accounts.load() || !accounts.defaultName().isEmpty()) {
    note(QStringLiteral("account %1 added").arg(name));
    return ExitSuccess;
  }
  const CallOutcome madeDefault = callWithName(context, name, [](const char* user, int* code) {
    return zarn_set_default_account(user, code);
  });
  if (!madeDefault.succeeded()) {
    reportFailure(QStringLiteral("account default"), madeDefault);
    return exitStatusFor(madeDefault);
  }
  note(QStringLiteral("account %1 added; it is the default").arg(name));
  return ExitSuccess;
}

// remove, default and forget-password: a user name in, nothing out.
int runNameAction(const QStringList& args, const QString& action, const QString& description,
                  const QString& done, const NameCall& call) {
  CommandContext context(QStringLiteral("account ") + action, description, CommandContext::None);
  QString name;
  if (const auto finished = parseNamed(context, args, &name)) {
    return *finished;
  }
  const CallOutcome outcome = callWithName(context, name, call);
  if (!outcome.succeeded()) {
    QString remedy;
    if (outcome.returnCode() == ZARN_CODE_USER_NOT_FOUND) {
      remedy = action == QLatin1String("remove")
                   ? QStringLiteral("account %1 is not known (see `zarn account list`)").arg(name)
                   : unknownAccountAdvice(name);
    }
    reportFailure(context.name(), outcome, remedy);
    return exitStatusFor(outcome);
  }
  note(done.arg(name));
  return ExitSuccess;
}

// The part of login and persist-password before the server is asked: the
// configuration, the account (which must exist locally, since the token is
// kept in its record) and the password.
struct PasswordCall {
  QString name;
  QByteArray userName;
  QByteArray configPath;
  Secret password;
};

std::optional<int> preparePasswordCall(CommandContext& context, const QStringList& args,
                                       PasswordCall* call) {
  if (const auto finished = parseNamed(context, args, &call->name)) {
    return finished;
  }
  const QString config = context.configPath();
  if (config.isEmpty()) {
    return ExitFailure;
  }
  AccountListing accounts;
  if (accounts.load() && !accounts.knows(call->name)) {
    reportError(unknownAccountAdvice(call->name));
    return ExitFailure;
  }
  if (!readPassword(QStringLiteral("Password for %1: ").arg(printable(call->name)),
                    &call->password)) {
    return ExitFailure;
  }
  call->userName = call->name.toUtf8();
  call->configPath = config.toUtf8();
  // The library runs a server call as the chosen account, the default one
  // unless told otherwise; logging NAME in must not depend on which that is.
  qputenv("ZARN_ACCOUNT", call->userName);
  return std::nullopt;
}

// Obtains a token for the account; reports a refusal as what it means here
// and returns the exit status then.
std::optional<int> authenticate(const CommandContext& context, const PasswordCall& call) {
  const CallOutcome outcome = runCall(context.name(), [&](int* code) {
    return zarn_authenticate(call.userName.constData(), call.password.c_str(),
                             call.configPath.constData(), code);
  });
  if (outcome.succeeded()) {
    return std::nullopt;
  }
  // The token request is the one server call here: "authentication needed"
  // means the server refused these credentials.
  reportFailure(context.name(), outcome,
                outcome.authenticationNeeded() ? QStringLiteral("incorrect user name or password")
                                               : QString());
  return exitStatusFor(outcome);
}

int runLogin(const QStringList& args) {
  CommandContext context(QStringLiteral("account login"),
                         QStringLiteral("Authenticates an account and stores its token for later "
                                        "calls.\nThe password is read from the terminal without "
                                        "echo, or from standard input when it is not a "
                                        "terminal."),
                         CommandContext::NeedsConfig);
  PasswordCall call;
  if (const auto finished = preparePasswordCall(context, args, &call)) {
    return *finished;
  }
  if (const auto refused = authenticate(context, call)) {
    return *refused;
  }
  note(QStringLiteral("logged in as %1").arg(call.name));
  return ExitSuccess;
}

int runPersistPassword(const QStringList& args) {
  CommandContext context(
      QStringLiteral("account persist-password"),
      QStringLiteral("Keeps a generic system account's password in the credential store, after "
                     "checking it\nwith the server (which also logs the account in). The "
                     "password is read from the\nterminal without echo, or from standard input "
                     "when it is not a terminal."),
      CommandContext::NeedsConfig);
  PasswordCall call;
  if (const auto finished = preparePasswordCall(context, args, &call)) {
    return *finished;
  }
  // A wrong password kept in the store would fail every later call of a
  // pipeline, far from where it was typed.
  if (const auto refused = authenticate(context, call)) {
    return *refused;
  }
  const CallOutcome outcome = runCall(context.name(), [&](int* code) {
    return zarn_set_persisted_pw(call.userName.constData(), call.password.c_str(),
                                 call.configPath.constData(), code);
  });
  if (!outcome.succeeded()) {
    reportFailure(context.name(), outcome);
    return exitStatusFor(outcome);
  }
  note(QStringLiteral("password of %1 checked and persisted").arg(call.name));
  return ExitSuccess;
}

int runList(const QStringList& args) {
  CommandContext context(QStringLiteral("account list"),
                         QStringLiteral("Lists the local accounts."), CommandContext::HasSummary);
  if (const auto finished = context.parse(args, 0)) {
    return *finished;
  }
  LibraryText listing;
  const CallOutcome outcome = runCall(
      context.name(), [&](int* code) { return zarn_list_accounts(listing.receive(), code); });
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
    "  add NAME               Add an account; the first one becomes the default.\n"
    "  remove NAME            Remove an account and its stored token.\n"
    "  default NAME           Make NAME the account that server calls use.\n"
    "  list                   List the accounts (JSON, or --summary).\n"
    "  login NAME             Obtain a token for NAME (password from terminal or stdin).\n"
    "  persist-password NAME  Check NAME's password with the server and keep it in the\n"
    "                         credential store (generic system accounts only).\n"
    "  forget-password NAME   Remove NAME's password from the credential store.\n"
    "\n"
    "Every action takes --quiet, --verbose and --config FILE, before or after it;\n"
    "login and persist-password also --timeout SECONDS.\n"
    "'zarn account ACTION --help' describes each action.\n";

}  // namespace

int runAccount(const QStringList& args) {
  // args: program name, then the action and its arguments. The options every
  // action takes may also stand before the action ("account --config F
  // login NAME"); they are handed on to it.
  QStringList shared;
  int at = 1;
  while (at < args.size() && args.at(at).startsWith(QLatin1Char('-')) &&
         args.at(at) != QLatin1String("--help") && args.at(at) != QLatin1String("-h")) {
    shared << args.at(at);
    if ((args.at(at) == QLatin1String("--config") || args.at(at) == QLatin1String("--timeout")) &&
        at + 1 < args.size()) {
      shared << args.at(++at);
    }
    ++at;
  }
  if (at >= args.size() || args.at(at) == QLatin1String("--help") ||
      args.at(at) == QLatin1String("-h")) {
    std::fputs(kAccountHelp, at >= args.size() ? stderr : stdout);
    return at >= args.size() ? ExitFailure : ExitSuccess;
  }
  const QString action = args.at(at);
  QStringList rest = args.mid(at + 1) + shared;
  rest.prepend(args.first());

  if (action == QLatin1String("add")) {
    return runAdd(rest);
  }
  if (action == QLatin1String("remove")) {
    return runNameAction(
        rest, action, QStringLiteral("Removes a local account and its stored token."),
        QStringLiteral("account %1 removed"),
        [](const char* name, int* code) { return zarn_remove_account(name, code); });
  }
  if (action == QLatin1String("default")) {
    return runNameAction(
        rest, action, QStringLiteral("Makes an account the one that server calls use."),
        QStringLiteral("account %1 is the default"),
        [](const char* name, int* code) { return zarn_set_default_account(name, code); });
  }
  if (action == QLatin1String("forget-password")) {
    return runNameAction(
        rest, action, QStringLiteral("Removes an account's persisted password."),
        QStringLiteral("password of %1 forgotten"),
        [](const char* name, int* code) { return zarn_forget_persisted_pw(name, code); });
  }
  if (action == QLatin1String("list")) {
    return runList(rest);
  }
  if (action == QLatin1String("login")) {
    return runLogin(rest);
  }
  if (action == QLatin1String("persist-password")) {
    return runPersistPassword(rest);
  }
  reportError(
      QStringLiteral("account: unknown action '%1' (see 'zarn account --help')").arg(action));
  return ExitFailure;
}

}  // namespace zarn::cli
