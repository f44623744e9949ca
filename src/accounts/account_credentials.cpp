// Password and token persistence of AccountContainer.
#include <QJsonDocument>

#include "accounts/account_change_scope.h"
#include "accounts/account_container.h"
#include "accounts/account_record.h"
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
  return token.isString() ? token.toString() : errorString();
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
  std::shared_ptr<SecretStore> store;
  if (openSecretStore(store) != Ok) {
    return errorString();
  }
  QByteArray secret;
  const int error = store->read(target, secret);
  if (error != 0) {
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
                            {QLatin1String(kPasswordValue), target}});
  return updateAccount(record);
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
  if (type == passwordTypeName(PasswordType::WinApi)) {
    const QString target = properties.value(QLatin1String(kPasswordValue)).toString();
    if (target.isEmpty()) {
      ZLOG_ERROR() << "Invalid WINAPI TargetName";
      return AccountStorageCorrupted;
    }
    std::shared_ptr<SecretStore> store;
    ZARN_RETURN_IF_FAILED(openSecretStore(store));
    const int error = store->remove(target);
    // A credential already deleted outside the library is what forgetting
    // wants: failing here would leave the record "persisted" for good.
    if (error == kSecretNotFound) {
      ZLOG_WARN() << "Persisted password was already gone from the credential store. WINAPI error:"
                  << error;
    } else if (error != 0) {
      ZLOG_ERROR() << "Could not delete persisted password through WINAPI. WINAPI error:" << error;
      return AccountError;
    }
  }
  record.insert(QLatin1String(kRecordPasswordProperties),
                QJsonObject{{QLatin1String(kPasswordIsPersisted), false}});
  return updateAccount(record);
}

ReturnCode AccountContainer::storeTokenData(const QString& userName, const QString& tokenResponse) {
  QJsonParseError parseError{};
  const QJsonDocument document = QJsonDocument::fromJson(tokenResponse.toUtf8(), &parseError);
  if (parseError.error != QJsonParseError::NoError) {
    ZLOG_ERROR() << "Invalid token data." << parseError.errorString();
    return GeneralError;
  }
  if (!document.isObject()) {
    ZLOG_ERROR() << "Token data is not a Json object";
    return GeneralError;
  }
  const QJsonObject token = document.object();
  if (!token.contains(QStringLiteral("access_token")) ||
      token.value(QStringLiteral("token_type")).toString(QStringLiteral("unknown")) !=
          QLatin1String("Bearer")) {
    ZLOG_ERROR() << "Invalid token data content";
    return AccountStorageCorrupted;
  }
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
  return updateAccount(record);
}

}  // namespace zarn
