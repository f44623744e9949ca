#include "command_context.h"

#include <QDir>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <cstdio>

#include "library_call.h"

namespace zarn::cli {

CommandContext::CommandContext(const QString& name, const QString& description, int features)
    : name_(name),
      features_(features),
      helpOption_(QStringList{"h", "help"}, "Show this help."),
      configOption_("config", "Client configuration file (default: $ZARN_CONFIG).", "FILE"),
      summaryOption_("summary", "Print a short human reading instead of the JSON document.") {
  parser_.setApplicationDescription(description);
  parser_.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
  parser_.addOption(helpOption_);
  if ((features_ & NeedsConfig) != 0) {
    parser_.addOption(configOption_);
  }
  if ((features_ & HasSummary) != 0) {
    parser_.addOption(summaryOption_);
  }
}

void CommandContext::addPositional(const QString& name, const QString& description,
                                   const QString& syntax) {
  parser_.addPositionalArgument(name, description, syntax);
}

std::optional<int> CommandContext::parse(const QStringList& args, int positionals) {
  if (!parser_.parse(args)) {
    return usageError(parser_.errorText());
  }
  if (parser_.isSet(helpOption_)) {
    // helpText() names the program as it was invoked; the usage line should
    // read the way the user would type it, subcommand included.
    QString help = parser_.helpText();
    help.replace(QRegularExpression(QStringLiteral("^Usage: \\S+ ")),
                 QStringLiteral("Usage: zarn %1 ").arg(name_));
    std::fputs(help.toLocal8Bit().constData(), stdout);
    return 0;
  }
  const int given = static_cast<int>(parser_.positionalArguments().size());
  if (given < positionals) {
    return usageError(QStringLiteral("missing argument"));
  }
  if (given > positionals) {
    return usageError(
        QStringLiteral("unexpected argument '%1'").arg(parser_.positionalArguments().last()));
  }
  return std::nullopt;
}

bool CommandContext::summary() const {
  return (features_ & HasSummary) != 0 && parser_.isSet(summaryOption_);
}

QString CommandContext::configPath() const {
  QString path = parser_.value(configOption_);
  if (path.isEmpty()) {
    path = QProcessEnvironment::systemEnvironment().value(QStringLiteral("ZARN_CONFIG"));
  }
  if (path.isEmpty()) {
    reportError(QStringLiteral("%1: no configuration file: give --config FILE or set ZARN_CONFIG")
                    .arg(name_));
    return QString();
  }
  const QFileInfo info(path);
  if (!info.isFile()) {
    reportError(QStringLiteral("%1: configuration file '%2' does not exist").arg(name_, path));
    return QString();
  }
  return info.absoluteFilePath();
}

QString CommandContext::absoluteOutput(const QString& path) {
  if (path.isEmpty() || path == QLatin1String("-")) {
    return path;
  }
  return QFileInfo(path).absoluteFilePath();
}

int CommandContext::usageError(const QString& message) const {
  reportError(QStringLiteral("%1: %2 (see 'zarn %1 --help')").arg(name_, message));
  return ExitFailure;
}

}  // namespace zarn::cli
