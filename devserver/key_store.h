#pragma once

#include <QMap>
#include <QString>
#include <mutex>

#include "pki.h"

namespace zarn::devserver {

// The signing keys, one per project and Key ID, kept as PEM files under
// DIR/keys so that a re-started server signs with the same keys. A key that
// the data names but the directory lacks is made on first use.
class KeyStore {
 public:
  explicit KeyStore(QString keyDir);

  PkeyPtr signingKey(const QString& projectGuid, qint64 keyId, int bits);
  // A key that belongs to no sign operation, for signatures that must not verify.
  PkeyPtr foreignKey();

 private:
  PkeyPtr loadOrMake(const QString& fileName, int bits);

  QString keyDir_;
  std::mutex mutex_;
  QMap<QString, PkeyPtr> cache_;
};

}  // namespace zarn::devserver
