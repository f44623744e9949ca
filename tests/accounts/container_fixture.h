// A private home directory with an opened account container, and direct
// access to the container file for arranging and inspecting its contents.
#pragma once

#include <gtest/gtest.h>
#include <QByteArray>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <memory>

#include "accounts/account_container.h"
#include "platform/data_protection.h"
#include "temporary_home.h"

namespace zarn::test {

// Opens an AccountContainer on a fresh home and lets a test go around it to the file itself.
// Planting wraps the accounts in a root object, seals that and overwrites the file; inspecting
// reads and unseals the file anew at each call, so it shows what is on disk, not what the
// container holds in memory. Only the listing is asked of the container.
class ContainerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(home.isValid());
    container = std::make_unique<AccountContainer>();
  }

  QString path() const { return container->filePath(); }

  QByteArray fileBytes() const {
    QFile file(path());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }

  // Replaces the container with the protected form of `plainText`.
  void writePlain(const QByteArray& plainText) const {
    QByteArray sealed;
    ASSERT_EQ(protectData(plainText, sealed), Ok);
    QFile file(path());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(sealed), sealed.size());
  }
  void writeAccounts(const QJsonArray& accounts) const {
    writePlain(QJsonDocument(QJsonObject{{QStringLiteral("zarn_accounts"), accounts}}).toJson());
  }

  QJsonObject document() const {
    QByteArray plain;
    // A missing or unopenable file yields an empty object, so names() is then empty just as for a
    // container without accounts.
    if (unprotectData(fileBytes(), plain) != Ok) {
      return {};
    }
    return QJsonDocument::fromJson(plain).object();
  }
  QJsonArray accounts() const {
    return document().value(QStringLiteral("zarn_accounts")).toArray();
  }
  QStringList names() const {
    QStringList out;
    for (const QJsonValue& account : accounts()) {
      out << account.toObject().value(QStringLiteral("username")).toString();
    }
    return out;
  }
  QJsonObject record(const QString& name) const {
    // The first record of a name wins; an unknown name gives an empty object.
    for (const QJsonValue& account : accounts()) {
      if (account.toObject().value(QStringLiteral("username")).toString() == name) {
        return account.toObject();
      }
    }
    return {};
  }
  QJsonArray listing() const {
    QByteArray out;
    EXPECT_EQ(container->listAccounts(out), Ok);
    return QJsonDocument::fromJson(out).object().value(QStringLiteral("accounts")).toArray();
  }

  // Declared before the container, so the container is destroyed while its home still exists.
  TemporaryHome home;
  std::unique_ptr<AccountContainer> container;
};

}  // namespace zarn::test
