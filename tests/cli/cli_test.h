// A stand-in server, a home directory and the command, for one test.
#pragma once

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include "devserver.h"
#include "server_data.h"
#include "zarn_process.h"

namespace zarn::test {

class CliTest : public ::testing::Test {
 protected:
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

  DevServer server_;
  ServerData data_;
  ZarnProcess zarn_;
};

}  // namespace zarn::test
