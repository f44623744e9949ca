#include "global_options.h"

#include "messages.h"

namespace zarn::cli {

namespace {

GlobalOptions g_options;

// "--name VALUE" or "--name=VALUE" at args[*index]; advances *index past it.
// Returns false when this is not the option; reports a missing value.
bool takeValue(const QStringList& args, int* index, const QString& name, QString* value,
               bool* failed) {
  const QString& arg = args.at(*index);
  if (arg.startsWith(name + QLatin1Char('='))) {
    *value = arg.mid(name.size() + 1);
    return true;
  }
  if (arg != name) {
    return false;
  }
  if (*index + 1 >= args.size()) {
    reportError(QStringLiteral("%1 needs a value (see 'zarn --help')").arg(name));
    *failed = true;
    return true;
  }
  *index += 1;
  *value = args.at(*index);
  return true;
}

}  // namespace

const GlobalOptions& globalOptions() { return g_options; }

std::optional<int> parseGlobalOptions(const QStringList& args) {
  int index = 1;
  for (; index < args.size(); ++index) {
    const QString& arg = args.at(index);
    bool failed = false;
    const bool timeout =
        takeValue(args, &index, QStringLiteral("--timeout"), &g_options.timeout, &failed);
    const bool retries = !timeout && takeValue(args, &index, QStringLiteral("--retries"),
                                               &g_options.retries, &failed);
    if (timeout || retries ||
        takeValue(args, &index, QStringLiteral("--config"), &g_options.config, &failed) ||
        takeValue(args, &index, QStringLiteral("--account"), &g_options.account, &failed)) {
      if (failed) {
        return std::nullopt;
      }
      g_options.timeoutGiven = g_options.timeoutGiven || timeout;
      g_options.retriesGiven = g_options.retriesGiven || retries;
      continue;
    }
    if (arg == QLatin1String("--quiet") || arg == QLatin1String("-q")) {
      g_options.quiet = true;
      setQuiet(true);
      continue;
    }
    if (arg == QLatin1String("--verbose") || arg == QLatin1String("-v")) {
      g_options.verbose = true;
      continue;
    }
    break;
  }
  return index;
}

}  // namespace zarn::cli
