// The parser of one subcommand, with the options every subcommand shares.
#pragma once

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QString>
#include <QStringList>
#include <optional>

#include "library_call.h"

namespace zarn::cli {

class CommandContext {
 public:
  enum Feature {
    None = 0,
    NeedsConfig = 1,     // the subcommand talks to the servers: --config, --timeout
    HasSummary = 2,      // adds --summary
    ChoosesAccount = 4,  // adds --account; the call runs as that account
  };

  // name is the full subcommand ("sign", "account login"), used in usage and
  // error lines. Every subcommand takes --help, --quiet, --verbose and
  // --config (so a script can pass the same options to each); only
  // NeedsConfig reads the configuration.
  CommandContext(const QString& name, const QString& description, int features);

  QCommandLineParser& parser() { return parser_; }
  const QString& name() const { return name_; }

  void addPositional(const QString& name, const QString& description, const QString& syntax);

  // Parses args (the subcommand's name first). Returns an exit status when the
  // command is already done: 0 after --help, 1 after a usage error (already
  // reported). positionals is the exact count of positional arguments wanted;
  // the second form takes from minimum to maximum of them (-1: no limit).
  // Also applies --verbose and --timeout to the library, for this process.
  std::optional<int> parse(const QStringList& args, int positionals);
  std::optional<int> parse(const QStringList& args, int minimum, int maximum);

  bool summary() const;

  // The configuration file, made absolute: --config after the command, then
  // before it, then $ZARN_CONFIG, then $XDG_CONFIG_HOME/zarn/client.ini
  // (~/.config/zarn/client.ini) when that exists. Reports and returns an
  // empty string when there is none or the file named is missing.
  QString configPath() const;

  // configPath(), then the account: --account after or before the command,
  // else $ZARN_ACCOUNT. A named account must be a local one (it could not
  // have a token otherwise); it reaches the library through ZARN_ACCOUNT, set
  // for this process only. Reports and returns "" when either is wrong.
  QString prepareServerCall();

  // reportFailure() with remedyFor(outcome).
  void reportCallFailure(const CallOutcome& outcome) const;
  // The remedy this command can tell from a failed call's code and the
  // local accounts; "" when it knows none.
  QString remedyFor(const CallOutcome& outcome) const;

  // An output path made absolute, so that reports name it whole; "" and "-"
  // stay as they are and mean standard output.
  static QString absoluteOutput(const QString& path);

  // Reports a usage error with a pointer to --help; returns ExitFailure.
  int usageError(const QString& message) const;

 private:
  QString name_;
  int features_;
  QString account_;
  QCommandLineParser parser_;
  QCommandLineOption helpOption_;
  QCommandLineOption quietOption_;
  // --verbose: the library's log lines on stderr too; --timeout: the bound
  // of each request. Both reach the library through its environment
  // variables; a bad value is a usage error.
  bool applyVerbose();
  bool applyTimeout();
  // --retries N: the attempts per request (1: no retrying), for the library
  // through ZARN_RETRY_ATTEMPTS.
  bool applyRetries();
  // The value of a configuration-bound option given after the command or
  // before it (globalGiven, globalValue); false when it was given neither
  // way, or the command does not use a configuration.
  bool configOptionText(const QCommandLineOption& option, bool globalGiven,
                        const QString& globalValue, QString* text) const;

  QCommandLineOption verboseOption_;
  QCommandLineOption configOption_;
  QCommandLineOption timeoutOption_;
  QCommandLineOption retriesOption_;
  QCommandLineOption accountOption_;
  QCommandLineOption summaryOption_;
};

}  // namespace zarn::cli
