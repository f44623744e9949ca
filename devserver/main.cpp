// zarn-devserver: a stand-in for the signing and authentication servers, for
// the library's integration tests and for trying the library locally.

#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <QFile>
#include <QJsonDocument>
#include <QSaveFile>
#include <cstdio>

#include "listeners.h"
#include "options.h"
#include "preparation.h"
#include "server_context.h"

using namespace zarn::devserver;

namespace {

int fail(const QString& message) {
  std::fprintf(stderr, "zarn-devserver: %s\n", message.toLocal8Bit().constData());
  return 1;
}

// QSettings would read a bare value with a comma as a list; quoting keeps
// every path a single string.
QString iniValue(const QString& value) {
  QString escaped = value;
  // Backslashes go first: in the other order, the ones added before quotes would be doubled too.
  // For example, a\b"c becomes "a\\b\"c" with its outer quotes.
  escaped.replace(QLatin1Char('\\'), QStringLiteral("\\\\"))
      .replace(QLatin1Char('"'), QStringLiteral("\\\""));
  return QLatin1Char('"') + escaped + QLatin1Char('"');
}

// Needs the URLs of listeners that already run, because a port given as 0 is known only once the
// socket is bound.
bool writeClientIni(const ServerContext& context, const QJsonObject& urls) {
  QSaveFile file(context.layout.clientIni);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Text)) return false;
  const QString text =
      QStringLiteral(
          "; Written by zarn-devserver at every start, with the ports it listens on.\n") +
      QStringLiteral("SIGNING_SERVER_URL=") +
      iniValue(urls.value(QLatin1String("signing")).toString()) +
      QStringLiteral("\nAUTH_SERVER_URL=") +
      iniValue(urls.value(QLatin1String("auth")).toString()) + QStringLiteral("\nAUTH_API_VER=") +
      iniValue(context.authApiVersion) + QStringLiteral("\nWEB_API_DEF=") +
      iniValue(context.layout.webApi) + QStringLiteral("\nSERVER_CERT=") +
      iniValue(context.layout.caCert) + QLatin1Char('\n') +
      (context.announceIdempotencyKeys ? QStringLiteral("IDEMPOTENCY_KEYS=true\n") : QString());
  file.write(text.toUtf8());
  // A write that failed earlier makes commit() return false and leaves the old file in place, so
  // the result of write() needs no check of its own.
  return file.commit();
}

bool writeReady(const ServerContext& context, const QJsonObject& urls) {
  const DirLayout& dir = context.layout;
  QJsonObject ready{{QStringLiteral("signing_url"), urls.value(QLatin1String("signing"))},
                    {QStringLiteral("auth_url"), urls.value(QLatin1String("auth"))},
                    {QStringLiteral("control_url"), urls.value(QLatin1String("control"))},
                    {QStringLiteral("config"), dir.clientIni},
                    {QStringLiteral("ca"), dir.caCert},
                    {QStringLiteral("other_ca"), dir.otherCaCert},
                    {QStringLiteral("intermediate_ca"), dir.intermediateCaCert},
                    {QStringLiteral("web_api_def"), dir.webApi},
                    {QStringLiteral("data"), dir.data},
                    {QStringLiteral("dir"), dir.dir},
                    {QStringLiteral("auth_api_ver"), context.authApiVersion},
                    {QStringLiteral("pid"), static_cast<qint64>(getpid())}};
  // These listeners are optional, so their URLs appear only when they were started. The suffix
  // keeps them apart from the certificate paths above: "other_ca" is a file, "other_ca_url" is a
  // listener.
  for (const char* extra :
       {"other_ca", "bad_cipher", "tls13_only", "intermediate", "other_groups", "sink"}) {
    if (urls.contains(QLatin1String(extra)))
      ready.insert(QLatin1String(extra) + QStringLiteral("_url"), urls.value(QLatin1String(extra)));
  }
  // QSaveFile writes a temporary file and renames it: a reader never sees half a file.
  QSaveFile file(dir.ready);
  if (!file.open(QIODevice::WriteOnly)) return false;
  file.write(QJsonDocument(ready).toJson(QJsonDocument::Indented));
  return file.commit();
}

// Reads and parses the data file and makes its keys before the context gets the new data, so a
// failure at any step leaves context.data as it was and puts the reason in error.
bool loadData(ServerContext& context, QString& error) {
  QFile file(context.layout.data);
  if (!file.open(QIODevice::ReadOnly)) {
    error = QStringLiteral("cannot read ") + context.layout.data;
    return false;
  }
  QJsonParseError parseError{};
  const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &parseError);
  // A syntax error gives a null document, so this one test catches broken JSON as well as a top
  // level that is an array.
  if (!doc.isObject()) {
    error =
        context.layout.data + QStringLiteral(" is not a JSON object: ") + parseError.errorString();
    return false;
  }
  auto data = Data::parse(doc.object(), error);
  if (!data) {
    error = context.layout.data + QStringLiteral(": ") + error;
    return false;
  }
  // Make the keys now, so the first sign request does not pay for them.
  for (const SignOperation& op : data->operations) {
    if (!context.keys.signingKey(op.project, op.keyId, op.keySize)) {
      error = QStringLiteral("cannot make the signing key of ") + op.name;
      return false;
    }
  }
  if (!context.keys.foreignKey()) {
    error = QStringLiteral("cannot make the foreign key");
    return false;
  }
  context.data.replace(std::move(data));
  return true;
}

}  // namespace

// Runs the server from start to stop: options, signal mask, directory and data, listeners, the two
// files for clients, then a wait for a signal. Failures before that wait print a message and exit
// with 1; help, version and prepare-only exit early with 0.
int main(int argc, char** argv) {
  Options options;
  QString error;
  if (!parseOptions(argc, argv, options, error))
    return fail(error + QLatin1Char('\n') + usageText());
  if (options.showHelp) {
    std::fputs(helpText().toLocal8Bit().constData(), stdout);
    return 0;
  }
  if (options.showVersion) {
    std::printf("zarn-devserver %s\n", ZARN_DEVSERVER_VERSION);
    return 0;
  }

  // Block the stop signals before any thread exists, so that every thread
  // inherits the mask and only sigwait below receives them.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  signal(SIGPIPE, SIG_IGN);  // a client that hangs up must not end the server
  // A parent that ended before prctl() took effect sends no signal, so the check for parent 1
  // catches a process already handed to init. The SIGTERM is blocked like any other: if it comes
  // during startup, it stays pending until sigwait.
  if (options.exitWithParent) {
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() == 1) return 0;
  }

  const DirLayout layout(options.dir);
  if (!prepareDirectory(layout, error)) return fail(error);
  ServerContext context(layout);
  context.announceIdempotencyKeys = options.idempotencyKeys;
  if (!context.api.load(layout.webApi, error)) return fail(error);
  if (!loadData(context, error)) return fail(error);
  if (options.prepareOnly) return 0;

  // A ready.json left by an earlier run would name old ports to anyone waiting for the file. A
  // prepare-only run has returned by now and does not touch it.
  QFile::remove(layout.ready);
  // Declared after context, which it refers to, so it is destroyed first and its threads end while
  // the context still exists.
  Listeners listeners(context);
  if (!listeners.start(options, error)) return fail(error);
  // client.ini comes first: once ready.json appears, the configuration it names is already
  // complete.
  if (!writeClientIni(context, listeners.urls()) || !writeReady(context, listeners.urls())) {
    listeners.stop();
    return fail(QStringLiteral("cannot write client.ini or ready.json in ") + layout.dir);
  }
  std::fprintf(stderr, "zarn-devserver: ready, see %s\n", layout.ready.toLocal8Bit().constData());
  // The line holds the path of ready.json and is sent only after that file is in place, so the
  // reader can open it at once. Closing the descriptor then lets a reader that waits for end of
  // file go on.
  if (options.readyFd >= 0) {
    const QByteArray line = layout.ready.toLocal8Bit() + '\n';
    const ssize_t written =
        write(options.readyFd, line.constData(), static_cast<size_t>(line.size()));
    (void)written;  // a parent that stopped listening still gets ready.json
    close(options.readyFd);
  }

  int received = 0;
  // The listeners serve on their own threads while this one sleeps. A stop signal that arrived
  // during startup is still pending and makes this return at once.
  sigwait(&stopSignals, &received);
  std::fprintf(stderr, "zarn-devserver: stopping on signal %d\n", received);
  listeners.stop();
  QFile::remove(layout.ready);
  return 0;
}
