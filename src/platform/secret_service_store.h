// Persisted passwords in the freedesktop Secret Service (gnome-keyring,
// KWallet, KeePassXC) through libsecret. Items carry the attributes "target"
// and "user" under a schema of our own; the comment is the item's label.
#pragma once

#include "platform/secret_store.h"

namespace zarn {

class SecretServiceStore : public SecretStore {
 public:
  const char* name() const override { return "secret-service"; }
  // Error numbers are GError codes; kSecretNotFound for a missing target.
  int write(const QString& target, const QString& userName, const QString& comment,
            const QByteArray& secret) override;
  int read(const QString& target, QByteArray& secret) override;
  int remove(const QString& target) override;

  // Whether a Secret Service answers on the session bus within a short
  // bound. Never starts a bus of its own.
  static bool answers();
};

}  // namespace zarn
