// Password and token persistence of AccountContainer.
#include <algorithm>
#include <cstring>
#include <vector>

#include "accounts/account_change_scope.h"
#include "accounts/account_container.h"
#include "accounts/account_record.h"
#include "accounts/token_record.h"
#include "core/constants.h"
#include "core/wipe.h"
#include "logging/log.h"
#include "platform/secret_store.h"

namespace zarn {

namespace {

constexpr char kTargetPrefix[] = "Dorvo_ZARN_";
constexpr char kCredentialComment[] = "An ZARN Client";
constexpr int kMaxTargetLength = 32767;

QString errorString() { return QLatin1String(kInternalErrorString); }

QJsonObject passwordPropertiesOf(const QJsonObject& record) {
  return record.value(QLatin1String(kRecordPasswordProperties)).toObject();
}

QString passwordTypeOf(const QJsonObject& properties) {
  return properties.value(QLatin1String(kPasswordType))
      .toString(passwordTypeName(PasswordType::Unknown));
}

}  // namespace

ReturnCode AccountContainer::findForChange(const QString& userName, QJsonObject& record) const {
  const AccountLookup found = findAccount(userName);
  if (found.outcome == AccountLookup::Outcome::NotFound) {
    ZLOG_ERROR() << "Could not find user" << userName;
    return UserNotFound;
  }
  if (found.outcome == AccountLookup::Outcome::Corrupted) {
    ZLOG_ERROR() << "Error when fetching account details for user" << userName;
    return AccountStorageCorrupted;
  }
  record = found.record;
  return Ok;
}

QString AccountContainer::accessToken(const QString& userName) {
  if (folderRefused_) {
    return errorString();
  }
  const AccountLookup found = findAccount(userName);
  if (found.outcome == AccountLookup::Outcome::NotFound) {
    return QString();
  }
  if (found.outcome == AccountLookup::Outcome::Corrupted) {
    ZLOG_ERROR() << "Error when fetching account details for user" << userName;
    return errorString();
  }
  const QJsonValue auth = found.record.value(QLatin1String(kRecordAuth));
  if (!auth.isObject() || auth.toObject().isEmpty()) {
    return QString();
  }
  const QJsonValue token = auth.toObject().value(QStringLiteral("access_token"));
  if (!token.isString()) {
    return errorString();
  }
  // A container written before tokens were checked may hold any text; it
  // must not reach a header.
  if (!isBearerToken(token.toString())) {
    ZLOG_ERROR() << "The stored access token of user" << userName
                 << "is not a bearer token; authenticate again";
    return errorString();
  }
  return token.toString();
}

QString AccountContainer::persistedPassword(const QString& userName) {
  if (folderRefused_) {
    return errorString();
  }
  const AccountLookup found = findAccount(userName);
  if (found.outcome == AccountLookup::Outcome::NotFound) {
    return QString();
  }
  if (found.outcome == AccountLookup::Outcome::Corrupted) {
    ZLOG_ERROR() << "Error when fetching account details for user" << userName;
    return errorString();
  }
  const QJsonObject properties = passwordPropertiesOf(found.record);
  if (properties.isEmpty()) {
    return QString();
  }
  const QJsonValue persisted = properties.value(QLatin1String(kPasswordIsPersisted));
  if (!persisted.isBool()) {
    return errorString();
  }
  if (!persisted.toBool()) {
    return QString();
  }
  const QString type = passwordTypeOf(properties);
  const QJsonValue value = properties.value(QLatin1String(kPasswordValue));
  if (type == passwordTypeName(PasswordType::Plain)) {
    ZLOG_DEBUG() << "Persistency mode is" << type << ". Reading value.";
    return value.isString() ? value.toString() : errorString();
  }
  if (type != passwordTypeName(PasswordType::WinApi)) {
    ZLOG_WARN() << "Unknown password type";
    return errorString();
  }
  const QString target = value.toString();
  if (target.isEmpty()) {
    ZLOG_ERROR() << "User" << userName << "has an invalid target name for WINAPI";
    return errorString();
  }
  // A record that names its store is read there; one written before
  // records named it may be in any store this process reaches.
  std::vector<std::shared_ptr<SecretStore>> stores;
  const QString storeName = properties.value(QLatin1String(kPasswordStore)).toString();
  if (!storeName.isEmpty()) {
    std::shared_ptr<SecretStore> store;
    if (openSecretStoreNamed(storeName, store) != Ok) {
      return errorString();
    }
    stores.push_back(std::move(store));
  } else {
    stores = reachableSecretStores().stores;
  }
  QByteArray secret;
  int error = kSecretNotFound;
  for (const std::shared_ptr<SecretStore>& store : stores) {
    error = store->read(target, secret);
    if (error != kSecretNotFound) {
      break;
    }
  }
  if (error != 0) {
    wipe(secret);
    ZLOG_ERROR() << "Could not fetch credentials through WINAPI. WINAPI error:" << error;
    return errorString();
  }
  const int end = secret.indexOf('\0');
  QString password = QString::fromUtf8(secret.constData(), end < 0 ? secret.size() : end);
  wipe(secret);
  return password;
}

ReturnCode AccountContainer::setPersistedPassword(const QString& userName, const QString& password,
                                                  int mode) {
  if (userName.isEmpty() || password.isEmpty()) {
    ZLOG_ERROR() << "Cannot set persisted credentials. Invalid input.";
    return InternalError;
  }
  ChangeScope change(*this);
  ZARN_RETURN_IF_FAILED(change.result());
  QJsonObject record;
  ZARN_RETURN_IF_FAILED(findForChange(userName, record));
  if (mode != 0) {
    ZLOG_ERROR() << "Internal error when reading credentials encrypting mode";
    return InternalError;
  }
  const QString target = QLatin1String(kTargetPrefix) + userName;
  if (target.size() > kMaxTargetLength) {
    ZLOG_ERROR() << "Target name too long";
    return AccountError;
  }
  std::shared_ptr<SecretStore> store;
  ZARN_RETURN_IF_FAILED(openSecretStore(store));
  const QString earlierStore =
      passwordPropertiesOf(record).value(QLatin1String(kPasswordStore)).toString();
  QByteArray secret = password.toUtf8();
  secret.append('\0');
  const int error = store->write(target, userName, QLatin1String(kCredentialComment), secret);
  wipe(secret);
  if (error != 0) {
    ZLOG_ERROR() << "Could not save credentials through WINAPI. WINAPI error:" << error;
    return AccountError;
  }
  record.insert(QLatin1String(kRecordPasswordProperties),
                QJsonObject{{QLatin1String(kPasswordIsPersisted), true},
                            {QLatin1String(kPasswordType), passwordTypeName(PasswordType::WinApi)},
                            {QLatin1String(kPasswordValue), target},
                            {QLatin1String(kPasswordStore), QLatin1String(store->name())}});
  ZARN_RETURN_IF_FAILED(updateAccount(record));
  // A password persisted earlier in another store (from a shell, then in a
  // desktop session) would otherwise stay there for good.
  bool earlierReached = earlierStore.isEmpty() || earlierStore == QLatin1String(store->name());
  for (const std::shared_ptr<SecretStore>& other : reachableSecretStores().stores) {
    if (std::strcmp(other->name(), store->name()) == 0) {
      continue;
    }
    earlierReached = earlierReached || earlierStore == QLatin1String(other->name());
    if (other->remove(target) == 0) {
      ZLOG_INFO() << "Removed the earlier persisted password from the" << other->name()
                  << "credential store";
    }
  }
  if (!earlierReached) {
    ZLOG_WARN() << "The earlier persisted password stays in the credential store" << earlierStore
                << ", which this call cannot reach";
  }
  return Ok;
}

ReturnCode AccountContainer::forgetPersistedPassword(const QString& userName) {
  if (userName.isEmpty()) {
    ZLOG_ERROR() << "Cannot set persisted credentials. Invalid input.";
    return InternalError;
  }
  ChangeScope change(*this);
  ZARN_RETURN_IF_FAILED(change.result());
  QJsonObject record;
  ZARN_RETURN_IF_FAILED(findForChange(userName, record));
  const QJsonObject properties = passwordPropertiesOf(record);
  const QString type = passwordTypeOf(properties);
  ZLOG_DEBUG() << "Removing persisted password from user"
               << record.value(QLatin1String(kRecordUserName)).toString();
  ZLOG_DEBUG() << "Persistency type:" << type;
  ZARN_RETURN_IF_FAILED(removeStoredPassword(record));
  record.insert(QLatin1String(kRecordPasswordProperties),
                QJsonObject{{QLatin1String(kPasswordIsPersisted), false}});
  return updateAccount(record);
}

ReturnCode AccountContainer::removeStoredPassword(const QJsonObject& record) {
  const QJsonObject properties = passwordPropertiesOf(record);
  if (passwordTypeOf(properties) != passwordTypeName(PasswordType::WinApi)) {
    return Ok;
  }
  const QString target = properties.value(QLatin1String(kPasswordValue)).toString();
  if (target.isEmpty()) {
    ZLOG_ERROR() << "Invalid WINAPI TargetName";
    return AccountStorageCorrupted;
  }
  // The store the record names must be reached: forgetting elsewhere would
  // report success while the password stays where it was put.
  const QString storeName = properties.value(QLatin1String(kPasswordStore)).toString();
  ReachableSecretStores reachable = reachableSecretStores();
  if (!storeName.isEmpty()) {
    std::shared_ptr<SecretStore> recorded;
    ZARN_RETURN_IF_FAILED(openSecretStoreNamed(storeName, recorded));
    const bool listed =
        std::any_of(reachable.stores.cbegin(), reachable.stores.cend(),
                    [&](const std::shared_ptr<SecretStore>& store) {
                      return store == recorded || QLatin1String(store->name()) == storeName;
                    });
    if (!listed) {
      reachable.stores.insert(reachable.stores.begin(), recorded);
    }
  }
  bool removed = false;
  for (const std::shared_ptr<SecretStore>& store : reachable.stores) {
    const int error = store->remove(target);
    if (error == 0) {
      removed = true;
      ZLOG_INFO() << "Removed the persisted password from the" << store->name()
                  << "credential store";
    } else if (error != kSecretNotFound) {
      ZLOG_ERROR() << "Could not delete persisted password through WINAPI. WINAPI error:" << error;
      return AccountError;
    }
  }
  if (removed) {
    return Ok;
  }
  if (storeName.isEmpty() && reachable.secretServiceMissing) {
    ZLOG_ERROR() << "The persisted password was in none of the credential stores reached here,"
                 << "and it may be kept in a Secret Service that does not answer on this"
                 << "session bus. Run this where the desktop session that holds it is open.";
    return AccountError;
  }
  // A credential already deleted outside the library is what forgetting
  // wants: failing here would leave the record "persisted" for good.
  ZLOG_WARN() << "Persisted password was already gone from the credential store. WINAPI error:"
              << kSecretNotFound;
  return Ok;
}

ReturnCode AccountContainer::storeTokenData(const QString& userName, const QString& tokenResponse) {
  QJsonObject token;
  ZARN_RETURN_IF_FAILED(tokenRecordFromReply(tokenResponse, &token));
  ChangeScope change(*this);
  ZARN_RETURN_IF_FAILED(change.result());
  const AccountLookup found = findAccount(userName);
  if (found.outcome == AccountLookup::Outcome::Corrupted) {
    ZLOG_ERROR() << "Error when fetching account details for user" << userName;
    return AccountStorageCorrupted;
  }
  if (found.outcome == AccountLookup::Outcome::NotFound) {
    return GeneralError;
  }
  QJsonObject record = found.record;
  record.insert(QLatin1String(kRecordAuth), token);
  ZARN_RETURN_IF_FAILED(updateAccount(record));
  ZLOG_DEBUG() << "Token reply accepted; the access token of user" << userName << "is stored";
  return Ok;
}

}  // namespace zarn
