// One host of the KVB tests: its own home, a fresh stand-in server, a
// logged-in default account, the log lines of the test and what the server
// received, read with the words of the server's web API definition.
#pragma once

#include <gtest/gtest.h>

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <memory>
#include <string>
#include <vector>

#include "devserver.h"
#include "host_home.h"
#include "library_text.h"
#include "log_watch.h"

namespace zarn::test {

class KvbHost {
 public:
  KvbHost();
  ~KvbHost();
  KvbHost(const KvbHost&) = delete;
  KvbHost& operator=(const KvbHost&) = delete;

  // Logs in through the exports; the log lines of the test start after it.
  ::testing::AssertionResult login(const char* user, const char* password);

  DevServer& server() { return *server_; }
  const DevServer& server() const { return *server_; }
  const char* config() const { return config_.c_str(); }

  // The log lines the library appended since this object was made or the
  // login, in the log folder of this host's home, which no other test
  // process writes to.
  QStringList logLines() const;
  bool logContains(const QString& fragment) const;

  // GET requests on the signing listener whose path begins with that of
  // the web API path id ("P1" ...).
  std::vector<RecordedRequest> gets(const char* pathId) const;
  // A query item of a recorded request, fully decoded.
  static QString queryItem(const RecordedRequest& request, const QString& name);
  // The words of the server's web API definition ("q_key"/"K2" ...).
  QString apiWord(const char* kind, const char* id) const;

  // Adds a "status" fault answering GET requests on pathId with the body.
  void answer(const char* pathId, const QJsonObject& body, int status = 200);

 private:
  HostHome home_;
  std::unique_ptr<DevServer> server_;
  std::string config_;
  LogWatch log_;
};

}  // namespace zarn::test
