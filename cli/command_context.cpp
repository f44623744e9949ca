#include "command_context.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <cmath>
#include <cstdio>

#include <zarn.h>
#include "account_listing.h"
#include "global_options.h"

namespace zarn::cli {

namespace {

// A request that shows no progress for a day is not coming back.
constexpr double kMaxTimeoutSeconds = 24 * 60 * 60;
constexpr int kMaxRetries = 100;

QString environment(const char* name) {
  return QProcessEnvironment::systemEnvironment().value(QLatin1String(name));
}

// $XDG_CONFIG_HOME/zarn/client.ini; a relative XDG_CONFIG_HOME is ignored,
// as the base directory rules ask.
QString defaultConfigPath() {
  QString base = environment("XDG_CONFIG_HOME");
  if (base.isEmpty() || QDir::isRelativePath(base)) {
    base = QDir::homePath() + QStringLiteral("/.config");
  }
  return base + QStringLiteral("/zarn/client.ini");
}

}  // namespace

CommandContext::CommandContext(const QString& name, const QString& description, int features)
    : name_(name),
      features_(features),
      helpOption_(QStringList{"h", "help"}, "Show this help."),
      quietOption_(QStringList{"q", "quiet"}, "Print nothing but errors on stderr."),
      verboseOption_(QStringList{"v", "verbose"},
                     "Also print the library's log lines on stderr (those its log file gets; "
                     "ZARN_LOG_STDERR=LEVEL chooses others)."),
      configOption_("config",
                    (features & NeedsConfig) != 0
                        ? "Client configuration file (default: $ZARN_CONFIG, else "
                          "$XDG_CONFIG_HOME/zarn/client.ini, i.e. ~/.config/zarn/client.ini)."
                        : "Client configuration file; accepted for symmetry, not needed here.",
                    "FILE"),
      timeoutOption_("timeout",
                     "Give up on a request to a server after SECONDS without progress "
                     "(default: $ZARN_REQUEST_TIMEOUT_MS, else 120); a timeout exits 4.",
                     "SECONDS"),
      retriesOption_("retries",
                     "Send a request to a server up to N times when it fails in a way that "
                     "may pass, such as no connection or a busy server (default: "
                     "$ZARN_RETRY_ATTEMPTS, else the configuration's RETRY_ATTEMPTS, else 4); "
                     "1 turns retrying off.",
                     "N"),
      accountOption_("account",
                     "The local account to use instead of the default one (default: "
                     "$ZARN_ACCOUNT).",
                     "NAME"),
      summaryOption_("summary", "Print a short human reading instead of the JSON document.") {
  parser_.setApplicationDescription(description);
  parser_.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
  parser_.addOption(helpOption_);
  parser_.addOption(quietOption_);
  parser_.addOption(verboseOption_);
  parser_.addOption(configOption_);
  if ((features_ & NeedsConfig) != 0) {
    parser_.addOption(timeoutOption_);
    parser_.addOption(retriesOption_);
  }
  if ((features_ & ChoosesAccount) != 0) {
    parser_.addOption(accountOption_);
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
  return parse(args, positionals, positionals);
}

std::optional<int> CommandContext::parse(const QStringList& args, int minimum, int maximum) {
  if (!parser_.parse(args)) {
    return usageError(parser_.errorText());
  }
  if (parser_.isSet(helpOption_)) {
    // helpText() asks the application object for the program's name, and
    // the command makes one only here. The usage line should read the way
    // the user would type it, subcommand included.
    static int helpArgc = 1;
    static char helpName[] = "zarn";
    static char* helpArgv[] = {helpName, nullptr};
    const QCoreApplication forHelp(helpArgc, helpArgv);
    QString help = parser_.helpText();
    help.replace(QRegularExpression(QStringLiteral("^Usage: \\S+ ")),
                 QStringLiteral("Usage: zarn %1 ").arg(name_));
    std::fputs(help.toLocal8Bit().constData(), stdout);
    return 0;
  }
  if (parser_.isSet(quietOption_)) {
    setQuiet(true);
  }
  if (!applyVerbose() || !applyTimeout() || !applyRetries()) {
    return ExitFailure;
  }
  const int given = static_cast<int>(parser_.positionalArguments().size());
  if (given < minimum) {
    return usageError(QStringLiteral("missing argument"));
  }
  if (maximum >= 0 && given > maximum) {
    return usageError(
        QStringLiteral("unexpected argument '%1'").arg(parser_.positionalArguments().last()));
  }
  return std::nullopt;
}

bool CommandContext::applyVerbose() {
  if (!parser_.isSet(verboseOption_) && !globalOptions().verbose) {
    return true;
  }
  if (quiet()) {
    usageError(QStringLiteral("--verbose and --quiet contradict each other"));
    return false;
  }
  // A level the user chose for stderr stands; otherwise the lines the log
  // file gets, which ZARN_LOG_LEVEL chooses (INFO by default).
  if (qEnvironmentVariableIsEmpty("ZARN_LOG_STDERR")) {
    const QByteArray fileLevel = qgetenv("ZARN_LOG_LEVEL");
    static const QRegularExpression levelName(
        QStringLiteral("^(TRACE|DEBUG|INFO|WARN|ERROR|FATAL|OFF)$"));
    qputenv("ZARN_LOG_STDERR", levelName.match(QString::fromLatin1(fileLevel)).hasMatch()
                                   ? fileLevel
                                   : QByteArray("INFO"));
  }
  return true;
}

bool CommandContext::configOptionText(const QCommandLineOption& option, bool globalGiven,
                                      const QString& globalValue, QString* text) const {
  if ((features_ & NeedsConfig) == 0) {
    return false;
  }
  if (parser_.isSet(option)) {
    *text = parser_.value(option);
    return true;
  }
  if (globalGiven) {
    *text = globalValue;
    return true;
  }
  return false;
}

bool CommandContext::applyTimeout() {
  QString text;
  if (!configOptionText(timeoutOption_, globalOptions().timeoutGiven, globalOptions().timeout,
                        &text)) {
    return true;
  }
  bool ok = false;
  const double seconds = text.toDouble(&ok);
  if (!ok || !std::isfinite(seconds) || seconds <= 0 || seconds > kMaxTimeoutSeconds) {
    usageError(
        QStringLiteral("--timeout takes a number of seconds, more than 0 and at most %1, not '%2'")
            .arg(kMaxTimeoutSeconds)
            .arg(text));
    return false;
  }
  // The library counts whole milliseconds; a bound below one is still one.
  const auto milliseconds = static_cast<long long>(std::ceil(seconds * 1000.0));
  qputenv("ZARN_REQUEST_TIMEOUT_MS", QByteArray::number(milliseconds));
  return true;
}

bool CommandContext::applyRetries() {
  QString text;
  if (!configOptionText(retriesOption_, globalOptions().retriesGiven, globalOptions().retries,
                        &text)) {
    return true;
  }
  bool ok = false;
  const int attempts = text.toInt(&ok);
  if (!ok || attempts < 1 || attempts > kMaxRetries) {
    usageError(QStringLiteral("--retries takes a whole number from 1 to %1, not '%2'")
                   .arg(kMaxRetries)
                   .arg(text));
    return false;
  }
  // The command line wins over the environment it was started with.
  qputenv("ZARN_RETRY_ATTEMPTS", QByteArray::number(attempts));
  return true;
}

bool CommandContext::summary() const {
  return (features_ & HasSummary) != 0 && parser_.isSet(summaryOption_);
}

QString CommandContext::configPath() const {
  QString path = parser_.value(configOption_);
  if (path.isEmpty()) {
    path = globalOptions().config;
  }
  if (path.isEmpty()) {
    path = environment("ZARN_CONFIG");
  }
  if (path.isEmpty()) {
    const QString fallback = defaultConfigPath();
    if (!QFileInfo(fallback).isFile()) {
      reportError(
          QStringLiteral(
              "%1: no configuration file: give --config FILE or set ZARN_CONFIG, or write %2")
              .arg(name_, fallback));
      return QString();
    }
    path = fallback;
  }
  const QFileInfo info(path);
  if (!info.exists()) {
    reportError(QStringLiteral("%1: configuration file '%2' does not exist").arg(name_, path));
    return QString();
  }
  if (!info.isFile()) {
    reportError(QStringLiteral("%1: configuration file '%2' is not a file").arg(name_, path));
    return QString();
  }
  return info.absoluteFilePath();
}

QString CommandContext::prepareServerCall() {
  const QString config = configPath();
  if (config.isEmpty() || (features_ & ChoosesAccount) == 0) {
    return config;
  }
  account_ = parser_.value(accountOption_);
  if (account_.isEmpty()) {
    account_ = globalOptions().account;
  }
  if (account_.isEmpty()) {
    account_ = environment("ZARN_ACCOUNT");
  }
  if (account_.isEmpty()) {
    return config;
  }
  AccountListing accounts;
  if (accounts.load() && !accounts.knows(account_)) {
    reportError(unknownAccountAdvice(account_));
    return QString();
  }
  qputenv("ZARN_ACCOUNT", account_.toUtf8());
  return config;
}

QString CommandContext::remedyFor(const CallOutcome& outcome) const {
  if (outcome.returnCode() == ZARN_CODE_ACCOUNT_ERROR && account_.isEmpty()) {
    return noDefaultAccountAdvice();
  }
  return QString();
}

void CommandContext::reportCallFailure(const CallOutcome& outcome) const {
  reportFailure(name_, outcome, remedyFor(outcome));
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
