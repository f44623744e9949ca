/*
 * Builds the environment the fuzz targets run in and drives one workflow at a time inside it. The
 * first fuzzHome() call creates the folder, redirects the environment to it, writes the key and
 * configuration files, stores an account and only then hooks the log; later calls return the same
 * object. From then on log lines gather in g_lines, which startLogCapture() empties and
 * runWorkflow() appends to through the hook. A check that does not hold ends in fail(), which
 * aborts the process.
 */
#include "fuzz_support.h"

#include <sys/stat.h>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "accounts/account_container.h"
#include "logging/log.h"
#include "test_ca.h"
#include "web_api_fixture.h"
#include "workflow/workflow_engine.h"
#include "workflow/workflow_runner.h"

namespace zarn::fuzz {

namespace {

using test::kDefinition;

QStringList g_lines;
// An exit handler takes no arguments, so the path waits here; while it is empty, removeHome()
// deletes nothing.
QString g_removeAtExit;

void removeHome() {
  if (!g_removeAtExit.isEmpty()) {
    QDir(g_removeAtExit).removeRecursively();
  }
}

FuzzHome makeHome() {
  QByteArray pattern = QFile::encodeName(QDir::tempPath() + QStringLiteral("/zarn-fuzz-XXXXXX"));
  // mkdtemp() replaces the X characters in place, so from here on pattern holds the real folder
  // name, which is also what HOME receives.
  if (mkdtemp(pattern.data()) == nullptr) {
    fail("a temporary home can be made");
  }
  FuzzHome home;
  home.dir = QFile::decodeName(pattern);
  g_removeAtExit = home.dir;
  // Registered after g_removeAtExit was constructed, so the handler runs before that string is
  // destroyed. An abort in fail() skips exit handlers and leaves the folder behind.
  std::atexit(removeHome);
  qputenv("HOME", pattern);
  qputenv("ZARN_CREDENTIAL_STORE", "file");
  // Values inherited from the caller's shell would otherwise make runs differ between machines.
  qunsetenv("ZARN_ACCOUNT");
  qunsetenv("ZARN_LOG_LEVEL");

  // A fixed key, so that the sealed seeds in the tree open here.
  const QString folder = home.dir + QStringLiteral("/.zarn");
  // The mode mkpath() gives depends on the umask, so chmod() sets owner-only access explicitly.
  if (!QDir().mkpath(folder) || ::chmod(QFile::encodeName(folder).constData(), 0700) != 0) {
    fail("the .zarn folder can be made");
  }
  writeFile(folder + QStringLiteral("/user.key"), QByteArray(32, '\x5a'));

  home.caPath = home.dir + QStringLiteral("/ca.pem");
  writeFile(home.caPath, test::kCaCertificatePem);
  home.webApiDef = home.dir + QStringLiteral("/webapi.json");
  writeFile(home.webApiDef, kDefinition);
  home.config = home.dir + QStringLiteral("/client.ini");
  // All five values go into one arg() call, which substitutes in a single pass; with chained
  // calls, a "%1" inside a temporary path could be replaced by a later value.
  writeFile(home.config, QStringLiteral("SIGNING_SERVER_URL=https://%1/api/\n"
                                        "AUTH_SERVER_URL=https://%2/\n"
                                        "AUTH_API_VER=v2\n"
                                        "ORIGIN=https://origin.fuzz.invalid\n"
                                        "SERVER_CERT=%3\n"
                                        "WEB_API_DEF=%4\n"
                                        "ACCOUNT_NAME=%5\n")
                             .arg(QLatin1String(kSigningHost), QLatin1String(kAuthHost),
                                  home.caPath, home.webApiDef, QLatin1String(kUser))
                             .toUtf8());

  // This has to follow the environment and key set-up above, so that the account and its token
  // land in the private home.
  AccountContainer accounts;
  if (accounts.addAccount(QLatin1String(kUser)) != Ok ||
      accounts.setDefaultAccount(QLatin1String(kUser)) != Ok ||
      accounts.storeTokenData(
          QLatin1String(kUser),
          QJsonDocument(QJsonObject{{"access_token", kStoredToken}, {"token_type", "Bearer"}})
              .toJson()) != Ok) {
    fail("the fuzz account can be made");
  }

  log::setLevelQuietly(log::Level::Debug);
  // Hooked last, so the lines written while the home is being made are not captured.
  log::setCaptureHook([](log::Level, const QString& line) { g_lines.append(line); });
  return home;
}

}  // namespace

const FuzzHome& fuzzHome() {
  static const FuzzHome home = makeHome();
  return home;
}

void startLogCapture() { g_lines.clear(); }

const QStringList& capturedLines() { return g_lines; }

ReturnCode runWorkflow(const std::vector<WorkflowScheme>& schemes, MethodKind kind,
                       IoArgumentSet& arguments, const std::vector<CannedReply>& replies,
                       std::vector<CannedTransport::Sent>* sent) {
  arguments.setMethodKind(kind);
  // A target may run several workflows after one startLogCapture(). If the first left 10 lines,
  // the second prints from index 10 and shows only its own.
  const int firstLine = static_cast<int>(g_lines.size());
  WorkflowEngine engine(QStringLiteral("fuzz()"));
  for (const WorkflowScheme scheme : schemes) {
    engine.addScheme(scheme);
  }
  WorkflowRunner runner(arguments, engine);
  auto transport = std::make_unique<CannedTransport>();
  // Ownership moves to the runner below, so this plain pointer keeps the transport reachable; it
  // is good only while runner lives, which is why the requests are copied out before returning.
  CannedTransport* canned = transport.get();
  for (const CannedReply& reply : replies) {
    canned->addReply(reply.status, reply.body);
  }
  runner.setTransport(std::move(transport));
  const ReturnCode rc = runner.run();
  // For checking what a seed reaches: ZARN_FUZZ_VERBOSE=1 prints each run's
  // code and its log lines.
  static const bool verbose = qEnvironmentVariableIsSet("ZARN_FUZZ_VERBOSE");
  if (verbose) {
    std::fprintf(stderr, "run: 0x%08X, %d requests\n%s\n", static_cast<unsigned>(rc),
                 static_cast<int>(canned->sent().size()),
                 g_lines.mid(firstLine).join(QLatin1Char('\n')).toUtf8().constData());
  }
  if (sent != nullptr) {
    *sent = canned->sent();
  }
  return rc;
}

QJsonDocument replyDocument(const QByteArray& body) {
  // Without a NUL the index is -1 and the whole body is used; a body of "{}", NUL, "x" is parsed
  // as "{}".
  const int nul = body.indexOf('\0');
  return QJsonDocument::fromJson(QString::fromUtf8(nul < 0 ? body : body.left(nul)).toUtf8());
}

void writeFile(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  // A short write counts as a failure too, so a target never goes on with a truncated file.
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size()) {
    fail("a file of the fuzz home can be written", path);
  }
  file.close();
  ::chmod(QFile::encodeName(path).constData(), 0600);
}

void fail(const char* property, const QString& detail) {
  std::fprintf(stderr, "\nBROKEN PROPERTY: %s\n%s\n", property, detail.toUtf8().constData());
  std::fflush(stderr);
  std::abort();
}

}  // namespace zarn::fuzz

// Qt is built without frame pointers: only the slow unwinder reaches the
// frame that the leak suppression of Qt's JSON parser names (see
// tests/sanitizer/lsan.supp), also for a leak deep in nested parsing.
// ASAN_OPTIONS still overrides these.
extern "C" __attribute__((used, visibility("default"))) const char* __asan_default_options() {
  return "fast_unwind_on_malloc=0:malloc_context_size=255";
}
