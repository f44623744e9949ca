// Persisted passwords in the freedesktop Secret Service (gnome-keyring,
// KWallet, KeePassXC) through libsecret. Items carry the attributes "target"
// and "user" under a schema of our own; the comment is the item's label.
#pragma once

#include <cerrno>

#include "platform/secret_store.h"

namespace zarn {

// "Cannot access a needed shared library": libsecret is not installed.
inline constexpr int kSecretServiceLibraryMissing = ELIBACC;

class SecretServiceStore : public SecretStore {
 public:
  const char* name() const override { return "secret-service"; }
  // Error numbers are GError codes; kSecretNotFound for a missing target,
  // kSecretServiceLibraryMissing when libsecret cannot be loaded.
  int write(const QString& target, const QString& userName, const QString& comment,
            const QByteArray& secret) override;
  int read(const QString& target, QByteArray& secret) override;
  int remove(const QString& target) override;

  // Whether a Secret Service answers on the session bus within a short
  // bound. Never starts a bus of its own; false without libsecret.
  static bool answers();
};

}  // namespace zarn
