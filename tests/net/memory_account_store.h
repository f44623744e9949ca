// An account store held in memory, standing in for the account container in
// tests of server authentication.
#pragma once

#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QStringList>

#include "accounts/account_store.h"
#include "core/constants.h"

namespace zarn::test {

class MemoryAccountStore : public AccountStore {
 public:
  // An unknown user gets a null string, while a failed lookup is reported in the returned text
  // itself, so callers have to compare it with kInternalErrorString.
  QString accessToken(const QString& userName) override {
    return failLookups ? QString::fromLatin1(kInternalErrorString) : tokens.value(userName);
  }
  QString persistedPassword(const QString& userName) override {
    // Counted before the failure check, so a read that fails still shows in the total.
    ++passwordReads;
    return failLookups ? QString::fromLatin1(kInternalErrorString) : passwords.value(userName);
  }
  ReturnCode storeTokenData(const QString& userName, const QString& tokenResponse) override {
    // Recorded before it is checked, so refused replies are kept too. Text that isn't JSON parses
    // to an empty object and ends in AccountError, with the user's earlier token left in place.
    storedReplies.append(tokenResponse);
    const QJsonObject reply = QJsonDocument::fromJson(tokenResponse.toUtf8()).object();
    if (!reply.value(QStringLiteral("access_token")).isString() ||
        reply.value(QStringLiteral("token_type")).toString() != QLatin1String("Bearer")) {
      return AccountError;
    }
    tokens.insert(userName, reply.value(QStringLiteral("access_token")).toString());
    return Ok;
  }

  QMap<QString, QString> tokens;
  QMap<QString, QString> passwords;
  QStringList storedReplies;
  int passwordReads = 0;
  bool failLookups = false;
};

}  // namespace zarn::test
