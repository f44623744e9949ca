// zarn: the signing service from a terminal or a build pipeline.
#include <zarn.h>

#include <QStringList>
#include <clocale>
#include <cstdio>

#include "account_command.h"
#include "completion_command.h"
#include "global_options.h"
#include "library_call.h"
#include "public_key_command.h"
#include "query_commands.h"
#include "request_command.h"
#include "sign_command.h"

namespace {

using zarn::cli::ExitFailure;
using zarn::cli::ExitSuccess;

// One row of the dispatch table: the word typed, the function that runs it and its line in the
// usage text. What run returns becomes the exit status of the process, so it has to keep to the
// numbers of ExitStatus.
struct Subcommand {
  const char* name;
  int (*run)(const QStringList&);
  const char* summary;
};

// Read twice, by printUsage for the list and by main to find the command, so a row added here
// shows up in both. The usage lists the rows in this order. Names must differ, since the lookup
// stops at the first match.
constexpr Subcommand kSubcommands[] = {
    {"sign", zarn::cli::runSign, "Sign files, a pipe, standard input or a digest."},
    {"request", zarn::cli::runRequest, "Show a sign request by id; --wait for it to finish."},
    {"identity", zarn::cli::runIdentity, "Show who the signing server thinks you are."},
    {"permissions", zarn::cli::runPermissions, "List the sign operations you may use."},
    {"requests", zarn::cli::runRequests, "List sign requests."},
    {"public-key", zarn::cli::runPublicKey, "Fetch a signing key's public key."},
    {"account", zarn::cli::runAccount, "Manage local accounts and log in."},
    {"completion", zarn::cli::runCompletion, "Print the bash or zsh completion script."},
};

// The caller picks the stream: stdout when help was asked for, stderr when the command is missing,
// so that a script reading stdout does not take the usage for a result.
void printUsage(std::FILE* to) {
  std::fputs(
      "Usage: zarn COMMAND [options]\n"
      "       zarn [--config FILE] [--account NAME] [--quiet|--verbose] [--timeout S]\n"
      "            [--retries N] COMMAND [options]\n"
      "Client of the ZARN remote code-signing service.\n"
      "\n"
      "Commands:\n",
      to);
  // Names are padded to 12 columns, which the longest, "permissions" with 11 letters, still fits;
  // a name over 12 would push its summary out of line.
  for (const Subcommand& command : kSubcommands) {
    std::fprintf(to, "  %-12s %s\n", command.name, command.summary);
  }
  std::fputs(
      "\n"
      "Options, before the command or after it (after it wins):\n"
      "  --config FILE   Client configuration (default: $ZARN_CONFIG, else\n"
      "                  $XDG_CONFIG_HOME/zarn/client.ini, i.e. ~/.config/zarn/client.ini).\n"
      "  --account NAME  Local account for server commands (default: $ZARN_ACCOUNT, else\n"
      "                  the configuration's ACCOUNT_NAME, else the default account).\n"
      "  --timeout S     Give up on a request to a server after S seconds without\n"
      "                  progress (default: $ZARN_REQUEST_TIMEOUT_MS, else 120).\n"
      "  --retries N     Send a failed request up to N times in all when the failure may\n"
      "                  pass (no connection, a busy server); 1 turns retrying off\n"
      "                  (default: $ZARN_RETRY_ATTEMPTS, else RETRY_ATTEMPTS, else 4).\n"
      "  -q, --quiet     Print nothing but errors on stderr.\n"
      "  -v, --verbose   Also print the library's log lines on stderr.\n"
      "  -h, --help      Show this help.  --version  Show the version.\n"
      "\n"
      "Exit status: 0 success, 2 signing pending, 3 authentication needed,\n"
      "4 transient failure of the network or the service (trying later may help),\n"
      "1 failure.\n"
      "'zarn COMMAND --help' describes each command; man zarn describes them all.\n",
      to);
}

}  // namespace

int main(int argc, char* argv[]) {
  // The user's locale, as an application object would set it, so that
  // arguments, file names and messages are decoded in the user's encoding.
  // No application object: nothing here needs one, and making it took a
  // tenth of a short command's time.
  std::setlocale(LC_ALL, "");
  // The program name stays at index 0, because the index from parseGlobalOptions counts it and the
  // subcommands get it back below.
  QStringList args;
  args.reserve(argc);
  for (int i = 0; i < argc; ++i) {
    args.append(QString::fromLocal8Bit(argv[i]));
  }
  // An empty result ends the run with status 1, and main adds no message of its own; otherwise the
  // value is the index in args of the word to act on.
  const std::optional<int> commandAt = zarn::cli::parseGlobalOptions(args);
  if (!commandAt) {
    return ExitFailure;
  }
  // Nothing is left to run, as when args holds only the program name and the index is 1. This has
  // to come before args.at(), which needs an index inside the list.
  if (*commandAt >= args.size()) {
    printUsage(stderr);
    return ExitFailure;
  }
  const QString first = args.at(*commandAt);
  // Only the word in the command's place is tested here; a --help after a command travels on to
  // that command in rest.
  if (first == QLatin1String("--help") || first == QLatin1String("-h") ||
      first == QLatin1String("help")) {
    printUsage(stdout);
    return ExitSuccess;
  }
  if (first == QLatin1String("--version")) {
    // The library is found at run time: its own version and revision tell
    // which build a report comes from.
    std::printf("zarn %s (libzarn %s, revision %s)\n", ZARN_CLI_VERSION, zarn_version(),
                zarn_revision());
    return ExitSuccess;
  }
  // The match is exact and case-sensitive: "Sign" or "sig" falls through to the errors below.
  for (const Subcommand& command : kSubcommands) {
    if (first == QLatin1String(command.name)) {
      // The subcommand sees the program name followed by its own arguments.
      QStringList rest = args.mid(*commandAt + 1);
      // With args {zarn, sign, a.bin} and an index of 1, mid(2) gives {a.bin} and rest ends as
      // {zarn, a.bin}. A command line parser takes the first entry for the program name, so
      // without it a.bin would be skipped.
      rest.prepend(args.first());
      return command.run(rest);
    }
  }
  // Both branches end in status 1 and differ only in wording, so that a mistyped option is not
  // called a command.
  if (first.startsWith(QLatin1Char('-'))) {
    zarn::cli::reportError(
        QStringLiteral("unknown option '%1' before the command (see 'zarn --help')").arg(first));
  } else {
    zarn::cli::reportError(QStringLiteral("unknown command '%1' (see 'zarn --help')").arg(first));
  }
  return ExitFailure;
}
