#include "options.h"

#include <QStringList>

namespace zarn::devserver {

namespace {

bool parsePort(const QString& text, quint16& port) {
  bool ok = false;
  const uint value = text.toUInt(&ok);
  if (!ok || value > 65535) return false;
  port = static_cast<quint16>(value);
  return true;
}

}  // namespace

QString usageText() {
  return QStringLiteral(
      "usage: zarn-devserver --dir DIR [--signing-port N] [--auth-port N] [--control-port N]\n"
      "                      [--other-ca-listener] [--bad-cipher-listener] "
      "[--tls13-only-listener]\n"
      "                      [--sink-listener] [--prepare-only] [--ready-fd FD] "
      "[--exit-with-parent]\n");
}

bool parseOptions(int argc, char** argv, Options& options, QString& error) {
  QStringList args;
  for (int i = 1; i < argc; ++i) args << QString::fromLocal8Bit(argv[i]);
  for (int i = 0; i < args.size(); ++i) {
    const QString& arg = args.at(i);
    const bool hasValue = i + 1 < args.size();
    auto portOption = [&](quint16& port) {
      if (!hasValue || !parsePort(args.at(i + 1), port)) {
        error = arg + QStringLiteral(" needs a port number between 0 and 65535");
        return false;
      }
      ++i;
      return true;
    };
    if (arg == QLatin1String("--dir")) {
      if (!hasValue) {
        error = QStringLiteral("--dir needs a directory");
        return false;
      }
      options.dir = args.at(++i);
    } else if (arg == QLatin1String("--signing-port")) {
      if (!portOption(options.signingPort)) return false;
    } else if (arg == QLatin1String("--auth-port")) {
      if (!portOption(options.authPort)) return false;
    } else if (arg == QLatin1String("--control-port")) {
      if (!portOption(options.controlPort)) return false;
    } else if (arg == QLatin1String("--other-ca-listener")) {
      options.otherCaListener = true;
    } else if (arg == QLatin1String("--bad-cipher-listener")) {
      options.badCipherListener = true;
    } else if (arg == QLatin1String("--tls13-only-listener")) {
      options.tls13OnlyListener = true;
    } else if (arg == QLatin1String("--sink-listener")) {
      options.sinkListener = true;
    } else if (arg == QLatin1String("--prepare-only")) {
      options.prepareOnly = true;
    } else if (arg == QLatin1String("--exit-with-parent")) {
      options.exitWithParent = true;
    } else if (arg == QLatin1String("--ready-fd")) {
      bool ok = false;
      options.readyFd = hasValue ? args.at(i + 1).toInt(&ok) : -1;
      if (!ok || options.readyFd < 0) {
        error = QStringLiteral("--ready-fd needs a file descriptor number");
        return false;
      }
      ++i;
    } else {
      error = QStringLiteral("unknown argument ") + arg;
      return false;
    }
  }
  if (options.dir.isEmpty()) {
    error = QStringLiteral("--dir is required");
    return false;
  }
  return true;
}

}  // namespace zarn::devserver
