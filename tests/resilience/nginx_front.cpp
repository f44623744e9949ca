/*
 * Runs a real nginx as a TLS proxy on two loopback ports, one offering HTTP/2 and one not, in
 * front of a DevServer's signing and auth listeners. Construction makes a throwaway CA and server
 * certificate, writes the configuration, then spawns nginx and polls until both ports accept; the
 * first step that fails leaves its reason in error_. Keys, configuration and logs share one
 * temporary directory, and the log readers take their answers from there. The child's pid is the
 * state that start() and stop() share: above zero means a process still to be ended and reaped.
 */
#include "nginx_front.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <QUrl>
#include <chrono>
#include <thread>
#include <vector>

#include "devserver.h"

extern char** environ;

namespace zarn::test {

namespace {

using Clock = std::chrono::steady_clock;

// Returns the child's pid, or -1 when it could not be started. A bare name such as "openssl" is
// looked up in PATH, while a name with a slash is used as it is. The list must not be empty, since
// its first entry names the program.
pid_t spawnProgram(const QStringList& args) {
  std::vector<QByteArray> bytes;
  for (const QString& arg : args) bytes.push_back(QFile::encodeName(arg));
  std::vector<char*> argv;
  // The pointers are taken in a second loop, once the vector has stopped growing: argv borrows the
  // buffers of bytes, which must stay unchanged until the spawn returns.
  for (QByteArray& arg : bytes) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  return posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) == 0 ? pid : -1;
}

bool runProgram(const QStringList& args) {
  const pid_t pid = spawnProgram(args);
  int status = 0;
  // The pid is tested first because waitpid(-1) would wait for any child of the test process, and
  // could reap an nginx. Death by a signal counts as failure, like a nonzero exit.
  return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
         WEXITSTATUS(status) == 0;
}

// A port no one listens on now; nginx takes it a moment later.
quint16 freeLoopbackPort() {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  // sin_port stays 0, which makes the kernel choose a free port at bind; getsockname then reads
  // back which one. A failure on the way returns 0.
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  quint16 port = 0;
  if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
    port = ntohs(address.sin_port);
  if (fd >= 0) close(fd);
  return port;
}

// Only the TCP connection is tried, with no TLS handshake, so true means that something listens on
// the port, not that its certificate works.
bool accepts(quint16 port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  const bool connected =
      fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  if (fd >= 0) close(fd);
  return connected;
}

bool writeText(const QString& path, const QByteArray& text) {
  QFile file(path);
  return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(text) == text.size();
}

// A URL without an explicit port gives "-1", as QUrl does not fill in the scheme's default.
QString portOf(const QString& url) { return QString::number(QUrl(url).port()); }

}  // namespace

QString NginxFront::program() {
  for (const char* path : {"/usr/sbin/nginx", "/usr/bin/nginx"})
    if (QFileInfo(QLatin1String(path)).isExecutable()) return QLatin1String(path);
  return QString();
}

// The order matters: the configuration names the certificate files, and nginx reads both when it
// starts. The server must already have its final ports, because they are copied into the
// configuration as text.
NginxFront::NginxFront(const DevServer& server) {
  if (program().isEmpty()) {
    error_ = QStringLiteral("nginx is not installed");
  } else if (!dir_.isValid()) {
    error_ = QStringLiteral("no temporary directory");
  } else if (!makeCertificates()) {
    error_ = QStringLiteral("openssl could not make the test CA and certificate");
  } else if (!writeConfiguration(server)) {
    error_ = QStringLiteral("cannot write the nginx configuration");
  } else if (!start()) {
    error_ = QStringLiteral("nginx did not come up; see ") + dir_.filePath("error.log");
  }
}

NginxFront::~NginxFront() { stop(); }

QString NginxFront::caPath() const { return dir_.filePath(QStringLiteral("ca.pem")); }

// The path prefix has to match a location block in writeConfiguration(). proxy_pass has no path of
// its own there, so the request path reaches the DevServer unchanged.
QString NginxFront::signingUrl(bool http2) const {
  return QStringLiteral("https://127.0.0.1:%1/zarn/api/v2/").arg(http2 ? http2Port_ : http11Port_);
}

QString NginxFront::authUrl(bool http2) const {
  return QStringLiteral("https://127.0.0.1:%1/idp/").arg(http2 ? http2Port_ : http11Port_);
}

// One entry per logged request, in log order, such as "HTTP/2.0" or "HTTP/1.1", because the
// configured log format holds nothing but the protocol. An unreadable log gives an empty list.
QStringList NginxFront::servedProtocols() const {
  QFile file(dir_.filePath(QStringLiteral("access.log")));
  if (!file.open(QIODevice::ReadOnly)) return {};
  return QString::fromLatin1(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

QString NginxFront::errorLog() const {
  QFile file(dir_.filePath(QStringLiteral("error.log")));
  return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

bool NginxFront::makeCertificates() {
  const QString d = dir_.path() + QLatin1Char('/');
  const QString extensions = d + QStringLiteral("server.ext");
  return writeText(extensions,
                   "subjectAltName=IP:127.0.0.1\nextendedKeyUsage=serverAuth\n"
                   "basicConstraints=critical,CA:FALSE\n") &&
         runProgram({"openssl",
                     "req",
                     "-x509",
                     "-newkey",
                     "ec",
                     "-pkeyopt",
                     "ec_paramgen_curve:P-256",
                     "-nodes",
                     "-keyout",
                     d + "ca.key",
                     "-out",
                     d + "ca.pem",
                     "-days",
                     "2",
                     "-subj",
                     "/CN=ZARN test front CA",
                     "-addext",
                     "basicConstraints=critical,CA:TRUE",
                     "-addext",
                     "keyUsage=critical,keyCertSign,cRLSign"}) &&
         runProgram({"openssl", "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256",
                     "-nodes", "-keyout", d + "server.key", "-out", d + "server.csr", "-subj",
                     "/CN=127.0.0.1"}) &&
         runProgram({"openssl", "x509", "-req", "-in", d + "server.csr", "-CA", d + "ca.pem",
                     "-CAkey", d + "ca.key", "-CAcreateserial", "-out", d + "server.pem", "-days",
                     "2", "-extfile", extensions});
}

bool NginxFront::writeConfiguration(const DevServer& server) {
  http2Port_ = freeLoopbackPort();
  http11Port_ = freeLoopbackPort();
  // Each probe socket is closed before the next one opens, so the kernel may hand out the same
  // number twice; two servers could not share it.
  if (http2Port_ == 0 || http11Port_ == 0 || http2Port_ == http11Port_) return false;
  const QString d = dir_.path() + QLatin1Char('/');
  // One process, in the foreground: the test owns it and stops it.
  QString server_blocks;
  for (const auto& [port, http2] : {std::pair{http2Port_, true}, std::pair{http11Port_, false}}) {
    // A connection is closed after 7 requests or one idle second, so a client sending 20 requests
    // in a row needs at least three connections.
    server_blocks += QStringLiteral(
                         "  server {\n"
                         "    listen 127.0.0.1:%1 ssl%2;\n"
                         "    ssl_certificate %3server.pem;\n"
                         "    ssl_certificate_key %3server.key;\n"
                         "    keepalive_requests 7;\n"
                         "    keepalive_timeout 1s;\n"
                         "    location /zarn/ { proxy_pass https://signing; }\n"
                         "    location /idp/ { proxy_pass https://auth; }\n"
                         "  }\n")
                         .arg(port)
                         .arg(http2 ? QStringLiteral(" http2") : QString())
                         .arg(d);
  }
  // With "daemon off" the spawned pid is nginx itself; a daemon's parent would exit at once and
  // start() would take that for a failure. The temporary paths keep nginx out of its built-in
  // directories, which an ordinary user may not write. Upstream keepalive needs HTTP/1.1 and the
  // emptied Connection header. The DevServer's certificate is checked against "localhost", as the
  // name would otherwise be the upstream's, "signing" or "auth".
  const QString configuration = QStringLiteral(
                                    "daemon off;\n"
                                    "master_process off;\n"
                                    "worker_processes 1;\n"
                                    "pid %1nginx.pid;\n"
                                    "error_log %1error.log warn;\n"
                                    "events { worker_connections 512; }\n"
                                    "http {\n"
                                    "  log_format protocol '$server_protocol';\n"
                                    "  access_log %1access.log protocol;\n"
                                    "  client_body_temp_path %1body;\n"
                                    "  proxy_temp_path %1proxy;\n"
                                    "  fastcgi_temp_path %1fastcgi;\n"
                                    "  uwsgi_temp_path %1uwsgi;\n"
                                    "  scgi_temp_path %1scgi;\n"
                                    "  upstream signing { server 127.0.0.1:%2; keepalive 16; }\n"
                                    "  upstream auth { server 127.0.0.1:%3; keepalive 16; }\n"
                                    "  proxy_http_version 1.1;\n"
                                    "  proxy_set_header Connection \"\";\n"
                                    "  proxy_ssl_trusted_certificate %4;\n"
                                    "  proxy_ssl_verify on;\n"
                                    "  proxy_ssl_name localhost;\n"
                                    "  proxy_ssl_session_reuse on;\n"
                                    "%5"
                                    "}\n")
                                    .arg(d, portOf(server.signingUrl()), portOf(server.authUrl()),
                                         server.caPath(), server_blocks);
  return writeText(d + QStringLiteral("nginx.conf"), configuration.toUtf8());
}

bool NginxFront::start() {
  const QString d = dir_.path() + QLatin1Char('/');
  // -e sends messages from before the configuration is read to the same error.log.
  pid_ = spawnProgram({program(), "-p", d, "-c", d + "nginx.conf", "-e", d + "error.log"});
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  while (pid_ > 0 && Clock::now() < deadline) {
    int status = 0;
    // An early exit, for instance because a port was taken meanwhile, ends the wait at once. This
    // waitpid has reaped the child, so pid_ is cleared to keep stop() from signalling a number the
    // system may reuse.
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      return false;
    }
    if (accepts(http2Port_) && accepts(http11Port_)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Reached after ten seconds without both ports, or directly when the spawn failed; stop() then
  // does nothing.
  stop();
  return false;
}

void NginxFront::stop() {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  int status = 0;
  // Zero means still running; the pid or an error ends the loop. After ten seconds SIGKILL
  // follows, and the blocking wait then reaps the child.
  while (waitpid(pid_, &status, WNOHANG) == 0) {
    if (Clock::now() > deadline) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Makes a second call harmless, as when start() gave up and the destructor runs later.
  pid_ = -1;
}

}  // namespace zarn::test
