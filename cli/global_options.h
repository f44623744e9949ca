// The options given before the command ("zarn --config FILE sign ..."); the
// same options given after it take precedence.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace zarn::cli {

struct GlobalOptions {
  QString config;
  QString account;
  QString timeout;  // checked by the subcommand, when given
  bool timeoutGiven = false;
  QString retries;  // checked by the subcommand, when given
  bool retriesGiven = false;
  bool quiet = false;
  bool verbose = false;
};

// The process's global options, filled once by parseGlobalOptions.
const GlobalOptions& globalOptions();

// Reads the options between the program name and the command. Returns the
// index of the command in args (args.size() when there is none), or nullopt
// after a usage error it reported. --help and --version are left for main,
// as commands.
std::optional<int> parseGlobalOptions(const QStringList& args);

}  // namespace zarn::cli
