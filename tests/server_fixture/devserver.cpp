#include "devserver.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QUrl>
#include <chrono>
#include <mutex>
#include <stdexcept>

// Handed to posix_spawn, so the server sees the variables the test process has at that moment.
extern char** environ;

namespace zarn::test {

namespace {

using Clock = std::chrono::steady_clock;

// Start-up under the sanitizers is slow; a server that is not up by then is broken.
constexpr auto kStartTimeout = std::chrono::seconds(60);
// Applies to the wait after SIGTERM; past it, stop() resorts to SIGKILL.
constexpr auto kStopTimeout = std::chrono::seconds(30);

// Clamped at 0 because poll() takes a negative timeout as "wait for ever": a deadline passed 5 ms
// ago gives 0, not -5.
int remainingMs(Clock::time_point deadline) {
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left < 0 ? 0 : static_cast<int>(left);
}

// Starts the server binary with `args` and returns its pid, or -1 when it cannot be started. The
// pointers in argv lead into `storage`, which therefore has to outlive the posix_spawn call.
pid_t spawn(const QStringList& args, int keepFd) {
  std::vector<QByteArray> storage;
  storage.push_back(QByteArray(ZARN_DEVSERVER_BINARY));
  for (const QString& arg : args) storage.push_back(arg.toLocal8Bit());
  std::vector<char*> argv;
  for (QByteArray& arg : storage) argv.push_back(arg.data());
  argv.push_back(nullptr);
  (void)keepFd;  // it is inherited because it was made without O_CLOEXEC
  pid_t pid = -1;
  if (posix_spawn(&pid, ZARN_DEVSERVER_BINARY, nullptr, nullptr, argv.data(), environ) != 0)
    return -1;
  return pid;
}

// Waits for a child with a bound, without sleeping in a loop: a pidfd
// becomes readable when the process exits.
bool waitForExit(pid_t pid, Clock::time_point deadline, int& status) {
  const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  if (pidfd >= 0) {
    pollfd entry{pidfd, POLLIN, 0};
    int ready = 0;
    do {
      // The remaining time is worked out anew on each round, so that signals interrupting poll()
      // do not extend the deadline.
      ready = poll(&entry, 1, remainingMs(deadline));
    } while (ready < 0 && errno == EINTR);
    close(pidfd);
    // On a timeout the child is still running and not reaped; killing and reaping it is up to the
    // caller, as stop() does.
    if (ready <= 0) return false;
  }
  return waitpid(pid, &status, 0) == pid;
}

// Copies the contents of `from` into `to`, which must already exist for the files at its top
// level. Stops at the first entry that fails and leaves what was copied so far; the constructor
// then removes the directory.
bool copyTree(const QString& from, const QString& to) {
  QDirIterator it(from, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString source = it.next();
    // What is left after cutting off `from` keeps its leading slash: with from "/r/t",
    // "/r/t/keys/a" becomes `to` + "/keys/a".
    const QString target = to + source.mid(from.size());
    if (it.fileInfo().isDir()) {
      if (!QDir().mkpath(target)) return false;
      // mkpath() gives new directories default permissions, so the source's are applied
      // separately.
      QFile::setPermissions(target, it.fileInfo().permissions());
    } else if (!QFile::copy(source, target)) {  // QFile::copy keeps the permissions
      return false;
    }
  }
  return true;
}

// Key generation is the slow part of preparing a directory, so it happens
// once per server binary: the template's name carries the binary's time
// stamp and size, and it is built under a private name and renamed into
// place, so that test processes running at once never see half a template.
QString templateDir() {
  // The outcome is kept for the life of the process, failure included: every later call returns
  // the same path or throws the same error without trying again.
  static std::once_flag once;
  static QString path;
  static QString error;
  std::call_once(once, [] {
    struct stat info {};
    if (stat(ZARN_DEVSERVER_BINARY, &info) != 0) {
      error =
          QStringLiteral("the server binary is missing: ") + QStringLiteral(ZARN_DEVSERVER_BINARY);
      return;
    }
    const QString root = QStringLiteral(ZARN_DEVSERVER_TEMPLATE_ROOT);
    QDir().mkpath(root);
    // A rebuilt binary gets a new name and with it a new template: seconds 1700000000, nanoseconds
    // 5 and size 900 give "t-1700000000-5-900".
    const QString final = root + QStringLiteral("/t-%1-%2-%3")
                                     .arg(static_cast<qint64>(info.st_mtim.tv_sec))
                                     .arg(static_cast<qint64>(info.st_mtim.tv_nsec))
                                     .arg(static_cast<qint64>(info.st_size));
    if (QFile::exists(final + QStringLiteral("/data.json"))) {
      path = final;
      return;
    }
    // The pid keeps processes that build at the same time apart; a leftover from an earlier
    // process with the same pid is cleared first.
    const QString building = root + QStringLiteral("/building-%1").arg(getpid());
    QDir(building).removeRecursively();
    const pid_t pid =
        spawn({QStringLiteral("--dir"), building, QStringLiteral("--prepare-only")}, -1);
    int status = 0;
    if (pid < 0 || !waitForExit(pid, Clock::now() + kStartTimeout, status) || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0) {
      if (pid > 0) kill(pid, SIGKILL);
      error = QStringLiteral("preparing the server template failed in ") + building;
      return;
    }
    // rename() fails when another process got there first; its copy is as good.
    if (::rename(QFile::encodeName(building).constData(), QFile::encodeName(final).constData()) !=
        0)
      QDir(building).removeRecursively();
    // Set whether the rename won or lost, since the final name is used in both cases.
    path = final;
  });
  // Thrown outside call_once on purpose: an exception leaving the lambda would keep the flag
  // unset, and the next caller would repeat the whole preparation.
  if (path.isEmpty()) throw std::runtime_error(error.toStdString());
  return path;
}

}  // namespace

DevServer::DevServer(Options options)
    : deadline_(std::make_unique<Deadline>(options.deadline,
                                           "the test, which started a stand-in server, ending")) {
  const QString base = QDir::tempPath() + QStringLiteral("/zarn-devserver-XXXXXX");
  // mkdtemp() writes the chosen name over the X's in this buffer, so dir_ is decoded from it only
  // afterwards.
  QByteArray pattern = QFile::encodeName(base);
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot create a temporary dir");
  dir_ = QFile::decodeName(pattern);
  // Each server works on its own copy, so files written for one test, such as ready.json and the
  // client configurations, do not reach the template or another server.
  if (!copyTree(templateDir(), dir_)) {
    QDir(dir_).removeRecursively();
    throw std::runtime_error("cannot copy the server template to " + dir_.toStdString());
  }

  int fds[2];
  // With no flags both ends would pass to a child; the next line takes the read end out again.
  if (pipe2(fds, 0) != 0) throw std::runtime_error("cannot make a pipe");
  fcntl(fds[0], F_SETFD, FD_CLOEXEC);  // only the write end goes to the server
  QStringList args{QStringLiteral("--dir"), dir_, QStringLiteral("--ready-fd"),
                   QString::number(fds[1]), QStringLiteral("--exit-with-parent")};
  args << options.extraArgs;
  pid_ = spawn(args, fds[1]);
  // Our copy of the write end has to go: while it is open, the read below would never see end of
  // file if the server died, and the wait would last the full 60 s.
  close(fds[1]);

  // The server writes one line once ready.json is in place; end of file
  // without it means the server ended.
  QByteArray line;
  // One deadline covers the whole wait, however many pieces the line arrives in.
  const auto deadline = Clock::now() + kStartTimeout;
  while (pid_ > 0 && !line.endsWith('\n')) {
    pollfd entry{fds[0], POLLIN, 0};
    const int ready = poll(&entry, 1, remainingMs(deadline));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    char buffer[512];
    const ssize_t got = read(fds[0], buffer, sizeof buffer);
    if (got <= 0) break;
    line.append(buffer, static_cast<int>(got));
  }
  close(fds[0]);

  QFile readyFile(dir_ + QStringLiteral("/ready.json"));
  // Without the complete line ready.json is not even opened, so ready_ stays empty and the start
  // counts as failed. A file that does not parse to an object ends the same way.
  if (line.endsWith('\n') && readyFile.open(QIODevice::ReadOnly))
    ready_ = QJsonDocument::fromJson(readyFile.readAll()).object();
  if (ready_.isEmpty()) {
    const std::string where = dir_.toStdString();
    // A constructor that throws gets no destructor call, so the child and the directory are
    // cleaned up here. stop() does nothing when the spawn itself failed.
    stop();
    QDir(dir_).removeRecursively();
    throw std::runtime_error("zarn-devserver did not come up in " + where +
                             " (see its output above)");
  }
}

DevServer::~DevServer() {
  // The server has to be gone before its directory is, or it could still be writing there during
  // the removal.
  stop();
  QDir(dir_).removeRecursively();
}

// May be called more than once: after the first call pid_ is -1 and the rest is skipped, which is
// how a test can stop the server early and still run the destructor.
void DevServer::stop() {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  int status = 0;
  if (!waitForExit(pid_, Clock::now() + kStopTimeout, status)) {
    kill(pid_, SIGKILL);
    // Reaps the killed child, which would otherwise remain as a zombie.
    waitpid(pid_, &status, 0);
    ADD_FAILURE() << "zarn-devserver did not stop on SIGTERM and was killed";
  } else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    // A sanitizer report or a crash in the server fails the test that ran it.
    ADD_FAILURE() << "zarn-devserver ended with status " << status;
  }
  // Once reaped, the pid may be given to another process, so it must not be signalled again.
  pid_ = -1;
}

// This and the getters below read ready_ as it was at start-up; a key the server did not write
// gives an empty string.
QString DevServer::configPath() const { return ready_.value(QLatin1String("config")).toString(); }
QString DevServer::caPath() const { return ready_.value(QLatin1String("ca")).toString(); }
QString DevServer::webApiDefPath() const {
  return ready_.value(QLatin1String("web_api_def")).toString();
}
QString DevServer::signingUrl() const {
  return ready_.value(QLatin1String("signing_url")).toString();
}
QString DevServer::authUrl() const { return ready_.value(QLatin1String("auth_url")).toString(); }
QString DevServer::controlUrl() const {
  return ready_.value(QLatin1String("control_url")).toString();
}
// The name is the prefix of a key in ready.json: "signing" reads "signing_url", the same value as
// signingUrl().
QString DevServer::listenerUrl(const QString& name) const {
  return ready_.value(name + QStringLiteral("_url")).toString();
}

// Looks the id up under "q_path" in the web API definition, reading the file anew on each call. An
// unreadable file or an unknown id gives an empty string and no test failure.
QString DevServer::apiPath(const QString& id) const {
  QFile file(webApiDefPath());
  if (!file.open(QIODevice::ReadOnly)) return {};
  return QJsonDocument::fromJson(file.readAll())
      .object()
      .value(QLatin1String("q_path"))
      .toObject()
      .value(id)
      .toString();
}

QString DevServer::signingPath(const QString& id) const {
  // Only the path of the base URL is kept, without scheme, host and port. No slash is put in
  // between: "/s/" and "x" give "/s/x".
  return QUrl(signingUrl()).path() + apiPath(id);
}

QString DevServer::tokenPath() const {
  // The parts are base path, API version, P7 and P5. With "/a/", "v1", "p" and "q" the result is
  // "/a/v1/p/q".
  return QUrl(authUrl()).path() + ready_.value(QLatin1String("auth_api_ver")).toString() +
         QLatin1Char('/') + apiPath(QStringLiteral("P7")) + QLatin1Char('/') +
         apiPath(QStringLiteral("P5"));
}

// Sends one request on a fresh connection and returns the JSON object in the answer. Failures are
// recorded without ending the test, so callers carry on with what they get, possibly an empty
// object. `body` is used for PUT and POST only, and a method other than GET, PUT or POST is sent
// as DELETE.
QJsonObject DevServer::control(const char* method, const QString& path,
                               const QByteArray& body) const {
  const QUrl url(controlUrl());
  httplib::Client client(url.host().toStdString(), url.port());
  // In seconds; a server that hangs fails the request instead of blocking the test for good.
  client.set_read_timeout(30);
  const std::string target = path.toStdString();
  const std::string content(body.constData(), static_cast<size_t>(body.size()));
  httplib::Result result =
      std::string(method) == "GET"    ? client.Get(target.c_str())
      : std::string(method) == "PUT"  ? client.Put(target.c_str(), content, "application/json")
      : std::string(method) == "POST" ? client.Post(target.c_str(), content, "application/json")
                                      : client.Delete(target.c_str());
  // No HTTP answer arrived at all, for instance because the server has been stopped.
  if (!result) {
    ADD_FAILURE() << "control request " << method << ' ' << target
                  << " failed: " << httplib::to_string(result.error());
    return {};
  }
  // Parsed before the status is checked, because an error answer carries its explanation in
  // "message" and is still returned to the caller.
  const QJsonObject reply =
      QJsonDocument::fromJson(QByteArray::fromStdString(result->body)).object();
  if (result->status != 200)
    ADD_FAILURE() << "control request " << method << ' ' << target << " answered " << result->status
                  << ": " << reply.value(QLatin1String("message")).toString().toStdString();
  return reply;
}

QJsonObject DevServer::data() const { return control("GET", QStringLiteral("/data")); }

void DevServer::setData(const QJsonObject& data) {
  control("PUT", QStringLiteral("/data"), QJsonDocument(data).toJson(QJsonDocument::Compact));
}

int DevServer::signRequestCount() const {
  // -1 marks a missing count, so that a failed control request is not mistaken for "no signatures
  // yet".
  return control("GET", QStringLiteral("/sign_requests")).value(QLatin1String("count")).toInt(-1);
}

// Fetches the server's record on every call and keeps the order of its answer. Fields missing from
// an entry become empty strings, 0 or false.
std::vector<RecordedRequest> DevServer::requests() const {
  std::vector<RecordedRequest> out;
  for (const QJsonValue& value :
       control("GET", QStringLiteral("/requests")).value(QLatin1String("requests")).toArray()) {
    const QJsonObject object = value.toObject();
    RecordedRequest request;
    request.listener = object.value(QLatin1String("listener")).toString();
    request.method = object.value(QLatin1String("method")).toString();
    request.path = object.value(QLatin1String("path")).toString();
    request.query = object.value(QLatin1String("query")).toString();
    const QJsonObject headers = object.value(QLatin1String("headers")).toObject();
    for (auto it = headers.begin(); it != headers.end(); ++it)
      request.headers.insert(it.key(), it.value().toString());
    // Bodies travel as base64, since a JSON string cannot hold arbitrary bytes.
    request.body =
        QByteArray::fromBase64(object.value(QLatin1String("body")).toString().toLatin1());
    // Goes through QVariant to get 64 bits; toInt() would give 0 for a size beyond the int range.
    request.bodySize = object.value(QLatin1String("body_size")).toVariant().toLongLong();
    request.connection = object.value(QLatin1String("connection")).toInt();
    request.handshakes = object.value(QLatin1String("handshakes")).toInt();
    request.tlsVersion = object.value(QLatin1String("tls_version")).toString();
    request.tlsCipher = object.value(QLatin1String("tls_cipher")).toString();
    request.tlsResumed = object.value(QLatin1String("tls_resumed")).toBool();
    request.tlsGroup = object.value(QLatin1String("tls_group")).toString();
    for (const QJsonValue& cipher : object.value(QLatin1String("offered_ciphers")).toArray())
      request.offeredCiphers << cipher.toString();
    out.push_back(request);
  }
  return out;
}

void DevServer::clearRequests() { control("DELETE", QStringLiteral("/requests")); }

// Takes the totals from the same answer as requests(), where they are grouped by listener name. An
// unknown listener gives zeros, not a failure.
TlsCounts DevServer::tlsCounts(const QString& listener) const {
  const QJsonObject counts = control("GET", QStringLiteral("/requests"))
                                 .value(QLatin1String("tls"))
                                 .toObject()
                                 .value(listener)
                                 .toObject();
  TlsCounts out;
  out.handshakes = counts.value(QLatin1String("handshakes")).toInt();
  out.resumed = counts.value(QLatin1String("resumed")).toInt();
  out.connections = counts.value(QLatin1String("connections")).toInt();
  return out;
}

void DevServer::addFault(const QJsonObject& fault) {
  control("POST", QStringLiteral("/faults"), QJsonDocument(fault).toJson(QJsonDocument::Compact));
}

void DevServer::clearFaults() { control("DELETE", QStringLiteral("/faults")); }

// Narrows a fault to one API call on the signing listener and posts it. `fault` is taken by value,
// so the caller's object stays as it was; its own "listener", "method" and "path" are overwritten.
void DevServer::faultOn(const char* method, const char* pathId, QJsonObject fault) {
  fault.insert(QStringLiteral("listener"), QStringLiteral("signing"));
  fault.insert(QStringLiteral("method"), QLatin1String(method));
  fault.insert(QStringLiteral("path"), signingPath(QLatin1String(pathId)));
  addFault(fault);
}

// Builds a fault of kind "status" that carries the answer to give, and registers it through
// faultOn(), so it concerns the signing listener only.
void DevServer::answerNext(const char* method, const char* pathId, const QJsonValue& body,
                           int status, const QString& contentType) {
  QJsonObject fault{{QStringLiteral("kind"), QStringLiteral("status")},
                    {QStringLiteral("status"), status},
                    {QStringLiteral("body"), body}};
  // An empty contentType leaves the member out altogether, so no empty type is sent.
  if (!contentType.isEmpty()) fault.insert(QStringLiteral("content_type"), contentType);
  faultOn(method, pathId, fault);
}

QStringList DevServer::issuedTokenDigests() const {
  QStringList digests;
  for (const QJsonValue& digest :
       control("GET", QStringLiteral("/requests")).value(QLatin1String("issued_tokens")).toArray())
    digests << digest.toString();
  return digests;
}

// Gives the SHA-256 of the token's UTF-8 bytes as 64 lower-case hex digits.
QString DevServer::tokenDigest(const QString& token) {
  return QString::fromLatin1(
      QCryptographicHash::hash(token.toUtf8(), QCryptographicHash::Sha256).toHex());
}

// Writes a variant of the server's client configuration and returns its path, or an empty string
// after recording a test failure. An override replaces its line in place, an empty value drops the
// line, and a key the file lacks is appended. For example A=1, B=1, D=1 with A→2, B→"" and C→3
// becomes A=2, D=1, C=3.
QString DevServer::writeConfig(const QMap<QString, QString>& overrides) const {
  QFile source(configPath());
  if (!source.open(QIODevice::ReadOnly | QIODevice::Text)) {
    ADD_FAILURE() << "cannot read " << configPath().toStdString();
    return {};
  }
  QStringList lines;
  QMap<QString, QString> pending = overrides;
  for (const QString& line : QString::fromUtf8(source.readAll()).split(QLatin1Char('\n'))) {
    // The key is the trimmed text before the first "="; a line without one counts as a key in full
    // and is normally just copied.
    const QString key = line.section(QLatin1Char('='), 0, 0).trimmed();
    if (!pending.contains(key)) {
      // Drops blank lines, among them the empty piece that split() yields after a final newline.
      if (!line.isEmpty()) lines << line;
      continue;
    }
    // take() also removes the entry, so that what is left in `pending` after the loop is exactly
    // the keys not found in the file.
    const QString value = pending.take(key);
    if (!value.isEmpty()) lines << key + QLatin1Char('=') + value;
  }
  for (auto it = pending.begin(); it != pending.end(); ++it)
    if (!it.value().isEmpty()) lines << it.key() + QLatin1Char('=') + it.value();
  // The counter gives each call a file of its own (client-1.ini, client-2.ini), so configurations
  // handed out earlier keep their contents.
  const QString path = dir_ + QStringLiteral("/client-%1.ini").arg(++configCount_);
  QFile target(path);
  if (!target.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) {
    ADD_FAILURE() << "cannot write " << path.toStdString();
    return {};
  }
  target.write((lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8());
  return path;
}

}  // namespace zarn::test
