/*
 * Gives out private keys by file name: from memory first, then from a PEM file, and as a last
 * resort newly made and saved.
 */
#include "key_store.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

namespace zarn::devserver {

KeyStore::KeyStore(QString keyDir) : keyDir_(std::move(keyDir)) {}

PkeyPtr KeyStore::signingKey(const QString& projectGuid, qint64 keyId, int bits) {
  // The GUID comes from editable data: keep only characters that cannot leave the folder.
  QString safeGuid = projectGuid;
  // With keyId 7, "{ab-1}" becomes "_ab-1__7.pem".
  safeGuid.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9_-]")), QStringLiteral("_"));
  return loadOrMake(QStringLiteral("%1_%2.pem").arg(safeGuid).arg(keyId), bits);
}

PkeyPtr KeyStore::foreignKey() { return loadOrMake(QStringLiteral("foreign.pem"), 2048); }

PkeyPtr KeyStore::loadOrMake(const QString& fileName, int bits) {
  // Held while a key is made too, so two threads asking for one name cannot make two different
  // keys.
  std::lock_guard<std::mutex> lock(mutex_);
  const auto cached = cache_.constFind(fileName);
  if (cached != cache_.constEnd()) return cached.value();
  if (QDir().mkpath(keyDir_))
    QFile::setPermissions(keyDir_, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  const QString path = keyDir_ + QLatin1Char('/') + fileName;
  PkeyPtr key = readPrivateKey(path);
  if (!key) {
    // Only a new key uses bits; a cached or stored one keeps its size.
    key = makeRsaKey(bits);
    if (!key || !writePrivateKey(path, key.get())) return nullptr;
  }
  cache_.insert(fileName, key);
  return key;
}

}  // namespace zarn::devserver
