// The parser of one subcommand, with the options every subcommand shares.
#pragma once

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QString>
#include <QStringList>
#include <optional>

namespace zarn::cli {

class CommandContext {
 public:
  enum Feature {
    None = 0,
    NeedsConfig = 1,  // adds --config; the subcommand talks to the servers
    HasSummary = 2,   // adds --summary
  };

  // name is the full subcommand ("sign", "account login"), used in usage and
  // error lines.
  CommandContext(const QString& name, const QString& description, int features);

  QCommandLineParser& parser() { return parser_; }
  const QString& name() const { return name_; }

  void addPositional(const QString& name, const QString& description, const QString& syntax);

  // Parses args (the subcommand's name first). Returns an exit status when the
  // command is already done: 0 after --help, 1 after a usage error (already
  // reported). positionals is the exact count of positional arguments wanted.
  std::optional<int> parse(const QStringList& args, int positionals);

  bool summary() const;

  // The configuration file from --config or ZARN_CONFIG, made absolute: the
  // library reads a relative path against the executable's directory, not
  // against the directory the command was started in. Reports and returns
  // an empty string when neither is given or the file is missing.
  QString configPath() const;

  // An output path made absolute, so that reports name it whole; "" and "-"
  // stay as they are and mean standard output.
  static QString absoluteOutput(const QString& path);

  // Reports a usage error with a pointer to --help; returns ExitFailure.
  int usageError(const QString& message) const;

 private:
  QString name_;
  int features_;
  QCommandLineParser parser_;
  QCommandLineOption helpOption_;
  QCommandLineOption configOption_;
  QCommandLineOption summaryOption_;
};

}  // namespace zarn::cli
