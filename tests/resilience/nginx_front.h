// nginx as a TLS-terminating reverse proxy in front of a stand-in server, as
// deployments put one: its own certificate from a CA of its own, HTTP/2 and
// HTTP/1.1 towards the client, short keep-alive limits, and HTTPS with
// kept-alive connections towards the stand-in.
#pragma once

#include <sys/types.h>

#include <QString>
#include <QTemporaryDir>

namespace zarn::test {

class DevServer;

class NginxFront {
 public:
  // The nginx program, "" when it is not installed.
  static QString program();

  // Makes the CA and the certificate and starts nginx on two free loopback
  // ports (one with HTTP/2, one with HTTP/1.1 only) in front of `server`.
  // isRunning() tells whether it came up; error() why not.
  explicit NginxFront(const DevServer& server);
  ~NginxFront();
  NginxFront(const NginxFront&) = delete;
  NginxFront& operator=(const NginxFront&) = delete;

  bool isRunning() const { return pid_ > 0; }
  const QString& error() const { return error_; }

  // The CA certificate that nginx's certificate chains to: SERVER_CERT.
  QString caPath() const;
  // The base URLs of the signing and the authentication server through
  // nginx, on its HTTP/2 port or its HTTP/1.1-only port.
  QString signingUrl(bool http2) const;
  QString authUrl(bool http2) const;
  // The protocol of every request nginx served so far, one per line
  // ("HTTP/2.0", "HTTP/1.1"). Written as nginx goes; complete after stop().
  QStringList servedProtocols() const;
  // What nginx complained about, for a failing test's output.
  QString errorLog() const;
  void stop();

 private:
  bool makeCertificates();
  bool writeConfiguration(const DevServer& server);
  bool start();

  QTemporaryDir dir_;
  QString error_;
  quint16 http2Port_ = 0;
  quint16 http11Port_ = 0;
  pid_t pid_ = -1;
};

}  // namespace zarn::test
