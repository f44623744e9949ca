#include "platform/file_secret_store.h"

#include <sys/stat.h>
#include <QFile>
#include <QJsonDocument>
#include <cerrno>

#include "core/wipe.h"
#include "platform/data_protection.h"
#include "platform/file_lock.h"
#include "platform/private_file.h"
#include "platform/user_folder.h"

namespace zarn {

namespace {

constexpr char kRootKey[] = "credentials";

// Far more than any number of passwords needs; a bigger file is damaged.
constexpr qint64 kMaxStoreSize = 64 * 1024 * 1024;

}  // namespace

FileSecretStore::FileSecretStore(const QString& folder)
    : folder_(folder), path_(folder + QStringLiteral("/.secrets")) {}

int FileSecretStore::load(QJsonObject& credentials) const {
  int error = ensureZarnFolder(folder_);
  if (error != 0) {
    return error;
  }
  QByteArray sealed;
  error = readOwnFile(path_, kMaxStoreSize, sealed);
  if (error == ENOENT) {
    credentials = QJsonObject();
    return 0;
  }
  if (error != 0) {
    return error;
  }
  QByteArray plain;
  error = currentDataProtection().unprotect(sealed, plain);
  if (error != 0) {
    return error;
  }
  const QJsonDocument document = QJsonDocument::fromJson(plain);
  wipe(plain);
  if (!document.isObject() || !document.object().value(kRootKey).isObject()) {
    return EBADMSG;
  }
  credentials = document.object().value(kRootKey).toObject();
  return 0;
}

int FileSecretStore::save(const QJsonObject& credentials) const {
  QByteArray plain = QJsonDocument(QJsonObject{{kRootKey, credentials}}).toJson();
  QByteArray sealed;
  const int error = currentDataProtection().protect(plain, sealed);
  wipe(plain);
  if (error != 0) {
    return error;
  }
  // A failed write leaves the previous file whole.
  return replaceOwnFile(path_, sealed);
}

int FileSecretStore::write(const QString& target, const QString& userName, const QString& comment,
                           const QByteArray& secret) {
  int error = ensureZarnFolder(folder_);
  if (error != 0) {
    return error;
  }
  FileLock lock(path_ + QStringLiteral(".lock"));
  error = lock.lock();
  if (error != 0) {
    return error;
  }
  // Under the lock that every writer of the store takes: a copy is stale.
  removeStaleCopies(path_, 0);
  QJsonObject credentials;
  error = load(credentials);
  if (error != 0) {
    return error;
  }
  QByteArray encoded = secret.toBase64();
  QString text = QString::fromLatin1(encoded);
  wipe(encoded);
  credentials.insert(target, QJsonObject{{QStringLiteral("user"), userName},
                                         {QStringLiteral("comment"), comment},
                                         {QStringLiteral("secret"), text}});
  wipe(text);
  return save(credentials);
}

int FileSecretStore::read(const QString& target, QByteArray& secret) {
  QJsonObject credentials;
  const int error = load(credentials);
  if (error != 0) {
    return error;
  }
  const QJsonValue entry = credentials.value(target);
  if (!entry.isObject()) {
    return kSecretNotFound;
  }
  const QJsonValue encoded = entry.toObject().value(QStringLiteral("secret"));
  if (!encoded.isString()) {
    return EBADMSG;
  }
  QString text = encoded.toString();
  QByteArray latin1 = text.toLatin1();
  wipe(text);
  secret = QByteArray::fromBase64(latin1);
  wipe(latin1);
  return 0;
}

int FileSecretStore::remove(const QString& target) {
  struct stat info {};
  if (::lstat(QFile::encodeName(path_).constData(), &info) != 0 && errno == ENOENT) {
    return kSecretNotFound;
  }
  FileLock lock(path_ + QStringLiteral(".lock"));
  int error = lock.lock();
  if (error != 0) {
    return error;
  }
  QJsonObject credentials;
  error = load(credentials);
  if (error != 0) {
    return error;
  }
  if (!credentials.contains(target)) {
    return kSecretNotFound;
  }
  credentials.remove(target);
  return save(credentials);
}

}  // namespace zarn
