// Overwriting secrets before their memory is released.
#pragma once

#include <openssl/crypto.h>
#include <QByteArray>
#include <QString>

namespace zarn {

// Overwrites every byte with zero (in a way the compiler cannot drop) and
// empties the array, releasing its storage.
inline void wipe(QByteArray& bytes) {
  if (!bytes.isEmpty() && !bytes.isDetached()) {
    // Shared data belongs to other owners too: detaching would copy the
    // secret once more, so only drop our reference.
    bytes = QByteArray();
    return;
  }
  if (!bytes.isEmpty()) {
    OPENSSL_cleanse(bytes.data(), static_cast<size_t>(bytes.size()));
  }
  bytes = QByteArray();
}

// Overwrites every character with `fill` and empties the string.
inline void wipe(QString& text, QChar fill = QLatin1Char('0')) {
  if (!text.isEmpty() && text.isDetached()) {
    text.fill(fill);
  }
  text = QString();
}

}  // namespace zarn
