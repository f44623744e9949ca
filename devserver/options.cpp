/*
 * Turns the command line into an Options value in one pass from left to right, and holds the usage
 * and help texts. Plain flags set a bool, while the directory, the ports and the descriptor also
 * consume the argument after them. The pass ends early at the first bad argument, with the reason
 * in error, or at a request for help or the version. On failure, options may already hold values
 * from earlier arguments, so use it only after a true result.
 */
#include "options.h"

#include <QStringList>

namespace zarn::devserver {

namespace {

// Leaves port untouched on failure. The range test must come before the cast: 65536 is a good
// number for toUInt, but would wrap to port 0. Zero itself is accepted and lets the system choose
// a free port.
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
      "                      [--intermediate-listener] [--other-groups-listener]\n"
      "                      [--sink-listener] [--idempotency-keys] [--prepare-only]\n"
      "                      [--ready-fd FD] "
      "[--exit-with-parent]\n"
      "       zarn-devserver --help | --version\n");
}

QString helpText() {
  // The usage text is the head of the help and also follows each option error in main, so a new
  // option needs its line in both texts.
  return usageText() +
         QStringLiteral(
             "\n"
             "A stand-in for the signing and authentication servers of the ZARN service, for\n"
             "tests and local trials. The first start prepares DIR (a CA, server certificate,\n"
             "signing keys, web-api.json, data.json); every start writes DIR/client.ini, a\n"
             "client configuration for the ports in use, and DIR/ready.json once it listens.\n"
             "Ports are chosen freely unless given. Stops on SIGINT or SIGTERM.\n"
             "\n"
             "  --dir DIR              the server's directory (created when missing)\n"
             "  --signing-port N       port of the signing server\n"
             "  --auth-port N          port of the authentication server\n"
             "  --control-port N       port of the plain-HTTP control listener (request record,\n"
             "                         scripted faults)\n"
             "  --other-ca-listener    also listen with a certificate from another CA\n"
             "  --bad-cipher-listener  also listen with a cipher suite clients must refuse\n"
             "  --tls13-only-listener  also listen with TLS 1.3 only\n"
             "  --intermediate-listener\n"
             "                         also listen with a certificate of an intermediate CA\n"
             "                         below the CA (intermediate-ca.crt), chain included\n"
             "  --other-groups-listener\n"
             "                         also listen with the key exchange groups P-521 and\n"
             "                         X448 only\n"
             "  --sink-listener        also listen with a signing server that drops request\n"
             "                         bodies and answers at once (for benchmarks)\n"
             "  --idempotency-keys     say in client.ini that a sign request with a known\n"
             "                         Idempotency-Key gets its earlier reply (IDEMPOTENCY_KEYS;\n"
             "                         the server honours the keys in any case, for 24 hours)\n"
             "  --prepare-only         prepare DIR and exit\n"
             "  --ready-fd FD          write one line to FD once ready\n"
             "  --exit-with-parent     stop when the parent process ends\n");
}

bool parseOptions(int argc, char** argv, Options& options, QString& error) {
  QStringList args;
  for (int i = 1; i < argc; ++i) args << QString::fromLocal8Bit(argv[i]);
  for (int i = 0; i < args.size(); ++i) {
    const QString& arg = args.at(i);
    // Taken before i moves, so it tells whether this option has an argument after it. That
    // argument is used as the value even when it starts with dashes.
    const bool hasValue = i + 1 < args.size();
    // Captures i by reference, so a good value is skipped by the loop: for "--auth-port 8443" at
    // positions 2 and 3, i becomes 3 here and the loop goes on at 4. On failure it sets error, and
    // the caller only has to return false.
    auto portOption = [&](quint16& port) {
      if (!hasValue || !parsePort(args.at(i + 1), port)) {
        error = arg + QStringLiteral(" needs a port number between 0 and 65535");
        return false;
      }
      ++i;
      return true;
    };
    // Returns at once, without the check for --dir and without a look at later arguments: "--help
    // --bogus" succeeds, while "--bogus --help" fails at its first argument.
    if (arg == QLatin1String("--help") || arg == QLatin1String("-h")) {
      options.showHelp = true;
      return true;
    }
    if (arg == QLatin1String("--version")) {
      options.showVersion = true;
      return true;
    }
    if (arg == QLatin1String("--dir")) {
      if (!hasValue) {
        error = QStringLiteral("--dir needs a directory");
        return false;
      }
      // When the option is repeated, the last directory wins.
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
    } else if (arg == QLatin1String("--intermediate-listener")) {
      options.intermediateListener = true;
    } else if (arg == QLatin1String("--other-groups-listener")) {
      options.otherGroupsListener = true;
    } else if (arg == QLatin1String("--sink-listener")) {
      options.sinkListener = true;
    } else if (arg == QLatin1String("--idempotency-keys")) {
      options.idempotencyKeys = true;
    } else if (arg == QLatin1String("--prepare-only")) {
      options.prepareOnly = true;
    } else if (arg == QLatin1String("--exit-with-parent")) {
      options.exitWithParent = true;
    } else if (arg == QLatin1String("--ready-fd")) {
      // Starts as false and is set only by toInt, so a missing value fails the same test as "abc".
      // "-1" does convert and is refused by the range test; 0 is allowed.
      bool ok = false;
      options.readyFd = hasValue ? args.at(i + 1).toInt(&ok) : -1;
      if (!ok || options.readyFd < 0) {
        error = QStringLiteral("--ready-fd needs a file descriptor number");
        return false;
      }
      ++i;
    } else {
      // Arguments without dashes end here too, since a value is consumed together with its option.
      error = QStringLiteral("unknown argument ") + arg;
      return false;
    }
  }
  // Checked after the loop so that --dir may stand anywhere; an empty value given to it is caught
  // here as well.
  if (options.dir.isEmpty()) {
    error = QStringLiteral("--dir is required");
    return false;
  }
  return true;
}

}  // namespace zarn::devserver
