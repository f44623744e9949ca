// A stand-in server, a home directory and the command, for one test; and the
// table rows the areas of the command are tested with.
#pragma once

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <ostream>

#include "devserver.h"
#include "server_data.h"
#include "zarn_process.h"

namespace zarn::test {

class CliTest;

// What a row expects of the servers while its command runs.
enum class Wire {
  Any,
  NoRequest,   // the command stopped before contacting any server
  NoSignPost,  // nothing was sent for signing
  SignPost,    // one sign request was posted
};

// One command line and what it must do. In args, env and the expected words,
// {work} is the working directory, {file} a small file in it, {home} the
// home directory, {config} the server's client configuration, {logs} the
// library's log folder for that home, {request} the request a setup left
// in CliTest::request_, and {guid:NAME}, {spid:NAME}, {key-id:NAME},
// {content-id:NAME} name a sign operation of the server's data.
struct CliCase {
  const char* label;
  void (*setup)(CliTest&);  // before the command; nullptr for a fresh home
  QStringList args;
  int exitCode;
  QStringList errWords;  // each must appear on stderr
  Wire wire = Wire::Any;
  QStringList outWords = {};  // each must appear on stdout
  QByteArray input = {};
  QStringList env = {};        // "NAME=value" for this run
  QStringList errAbsent = {};  // none may appear on stderr
};

inline void PrintTo(const CliCase& c, std::ostream* os) { *os << c.label; }

inline std::string caseName(const ::testing::TestParamInfo<CliCase>& info) {
  return info.param.label;
}

class CliTest : public ::testing::Test {
 public:
  CliTest() : data_(QDir(server_.dir()).filePath(QStringLiteral("data.json"))) {
    zarn_.setConfig(server_.configPath());
  }

  // Adds the account, makes it the default and logs in with the password on
  // standard input; every step must succeed.
  void loginAs(const QString& user) {
    ASSERT_EQ(zarn_.run({"account", "add", user}).exitCode, 0);
    ASSERT_EQ(zarn_.run({"account", "default", user}).exitCode, 0);
    const ZarnResult login =
        zarn_.run({"account", "login", user}, data_.password(user).toUtf8() + '\n');
    ASSERT_EQ(login.exitCode, 0) << login.err.constData();
  }

  QString writeFile(const QString& name, const QByteArray& bytes) {
    const QString path = QDir(zarn_.workDir()).filePath(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return path;
  }

  static QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }

  static QJsonObject json(const QByteArray& text) { return QJsonDocument::fromJson(text).object(); }

  // JSON Lines: one object per line; a line that is not one fails the test.
  static QList<QJsonObject> jsonLines(const QByteArray& text);

  // Whether the openssl command verifies signatureFile over dataFile with
  // the DER PKCS#1 RSAPublicKey in keyFile, hashed with digest ("sha256");
  // pss for RSASSA-PSS (MGF1 with the same digest, any salt length).
  // why tells what openssl said when not.
  bool opensslVerifies(const QString& keyFile, const QString& signatureFile,
                       const QString& dataFile, const QString& digest = QStringLiteral("sha256"),
                       bool pss = false, std::string* why = nullptr) const;

  // The library's log folder of the test's home, as the command names it.
  QString logFolder() const { return zarn_.home() + QStringLiteral("/.local/state/zarn/logs"); }

  // Signs {file} under fw-async, which the server keeps pending for two
  // looks, and keeps the request id in request_.
  void makePendingRequest();

  // The request object, nested under "sign_request" or at the top.
  static QJsonObject signRequest(const QByteArray& text) {
    const QJsonObject top = json(text);
    const QJsonObject nested = top.value(QLatin1String("sign_request")).toObject();
    return nested.isEmpty() ? top : nested;
  }

  // Whether the signing server was asked to sign under this operation.
  bool signRequestPosted(const QString& guid) const {
    for (const RecordedRequest& request : server_.requests()) {
      if (request.listener == QLatin1String("signing") && request.method == QLatin1String("POST") &&
          request.path.contains(guid)) {
        return true;
      }
    }
    return false;
  }

  int signPosts() const {
    int count = 0;
    for (const RecordedRequest& request : server_.requests()) {
      count +=
          request.listener == QLatin1String("signing") && request.method == QLatin1String("POST");
    }
    return count;
  }

  // The placeholders of CliCase replaced.
  QString expand(QString text) const;
  QStringList expand(const QStringList& texts) const;

  // Runs one row: its setup, then the command, then every expectation.
  void runCase(const CliCase& row);

  DevServer server_;
  ServerData data_;
  ZarnProcess zarn_;
  QString request_;
};

// Setups shared by the tables.
void loggedInAsBuilder(CliTest& test);
// alice and builder logged in, builder the default.
void bothLoggedIn(CliTest& test);
// builder logged in and a sign request of {file} pending in {request}.
void pendingRequest(CliTest& test);
// builder added, then the default alice removed: no default account.
void noDefaultAccount(CliTest& test);

}  // namespace zarn::test
