// A host program's view of the library for the KVB tests: a temporary HOME
// with the file credential store, a fresh stand-in server and a logged-in
// default account, plus the lines the library logged meanwhile.
#pragma once

#include <gtest/gtest.h>

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>
#include <string>
#include <vector>

#include "devserver.h"

namespace zarn::test {

class KvbHost {
 public:
  KvbHost();
  ~KvbHost();
  KvbHost(const KvbHost&) = delete;
  KvbHost& operator=(const KvbHost&) = delete;

  // Adds the account, makes it the default and authenticates it.
  ::testing::AssertionResult login(const char* user, const char* password);

  DevServer& server() { return *server_; }
  const DevServer& server() const { return *server_; }
  const char* config() const { return config_.c_str(); }

  // The log lines the library appended since this object was made.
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
  QTemporaryDir home_;
  QByteArray previousHome_;
  bool hadHome_ = false;
  std::unique_ptr<DevServer> server_;
  std::string config_;
  QString logPath_;
  qint64 logOffset_ = 0;
};

// Copies a library-allocated text and releases it as the header asks.
QString takeText(char* text);

}  // namespace zarn::test
