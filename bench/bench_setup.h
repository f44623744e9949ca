// What the transport cases share: a private stand-in server with a sink
// listener, a home directory with builder logged in, and the requests the
// library sends, read back from the server's record so that the curl
// references send the very same ones.
#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>
#include <vector>

#include "dev_server.h"

namespace zarn::bench {

// One recorded request, as curl is to repeat it.
struct RecordedCall {
  QString method;
  QString url;  // absolute
  QByteArray authorization;
  QByteArray contentType;
  QByteArray body;
};

class BenchSetup {
 public:
  BenchSetup(QString devserver, QString zarn, QString curl);

  // Starts the server, logs in through the zarn command, and records one
  // identity and one hash-mode signature of a 4 KiB file.
  bool start(QString* error);

  // HOME (the server's home unless another is given), the file credential
  // store, the log folder of the run; no proxies.
  QProcessEnvironment environment(const QString& home = QString()) const;
  QString homePath() const { return server_.homePath(); }
  const QString& zarn() const { return zarn_; }
  const QString& curl() const { return curl_; }
  QString config() const { return server_.configPath(); }
  // The configuration whose signing server is the sink listener.
  const QString& sinkConfig() const { return sinkConfig_; }
  QString caPath() const;
  QString workDir() const { return work_.path(); }
  QString signFile() const { return work_.path() + QStringLiteral("/data-4k.bin"); }
  // The body of the recorded sign request, for curl to send.
  QString signBodyPath() const { return work_.path() + QStringLiteral("/sign-body.json"); }
  QString sinkUrl() const;

  const RecordedCall& identityCall() const { return identity_; }
  const RecordedCall& operationCall() const { return operation_; }
  const RecordedCall& signCall() const { return sign_; }
  // The signing requests since the last clearRequests().
  QJsonObject requestRecord(QString* error) const;
  // Those requests on the signing listener, as curl is to repeat them.
  std::vector<RecordedCall> signingCalls(QString* error) const;
  bool clearRequests(QString* error) const;

  // Faults through the control listener.
  bool addFault(const QJsonObject& fault, QString* error) const;
  // A fault too large for a command line, from a file of its JSON.
  bool addFaultFile(const QString& path, QString* error) const;
  bool clearFaults(QString* error) const;

 private:
  bool control(const char* method, const QString& path, const QByteArray& body, QByteArray* reply,
               QString* error) const;
  bool runZarn(const QStringList& arguments, const QByteArray& input, QString* error) const;
  bool recordCalls(QString* error);

  QString devserverBinary_;
  QString zarn_;
  QString curl_;
  DevServer server_;
  QTemporaryDir work_;
  QString sinkConfig_;
  RecordedCall identity_;
  RecordedCall operation_;
  RecordedCall sign_;
};

// The sign operation of the hash-mode cases (fw-release-sha256).
inline constexpr const char kHashOperationGuid[] = "9b2e4c60-1f3a-4d5b-8e7c-0a1b2c3d4e01";

}  // namespace zarn::bench
