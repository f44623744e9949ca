// The per-user store of persisted passwords: write, read and delete of a
// secret by target name. The library sees this interface only; which backend
// serves a call is decided by openSecretStore().
#pragma once

#include <QByteArray>
#include <QString>
#include <memory>
#include <vector>

#include "core/return_code.h"

namespace zarn {

// The number every backend reports for a target that holds no secret. It is
// the number the Windows credential store gives for the same case, so logs
// read alike on every platform.
inline constexpr int kSecretNotFound = 1168;

class SecretStore {
 public:
  virtual ~SecretStore() = default;

  // "secret-service", "file", or a test backend's name.
  virtual const char* name() const = 0;

  // Each returns 0 or the backend's own error number (kSecretNotFound for a
  // missing target). A write replaces any secret of the same target.
  virtual int write(const QString& target, const QString& userName, const QString& comment,
                    const QByteArray& secret) = 0;
  // On success `secret` holds the stored bytes; the caller wipes them.
  virtual int read(const QString& target, QByteArray& secret) = 0;
  virtual int remove(const QString& target) = 0;
};

// The backend for this call: the override when one is set; otherwise chosen
// by the environment variable "ZARN_CREDENTIAL_STORE" ("secret-service" or
// "file"); when it is unset, the Secret Service if one answers on the session
// bus, else the file store with a warning. Any other value: AccountError
// after an error line.
ReturnCode openSecretStore(std::shared_ptr<SecretStore>& out);

// The store of that name ("secret-service", "file"; the override, whatever
// the name, when one is set), for a password that was put there. A Secret
// Service that does not answer, or an unknown name: AccountError after an
// error line that says so.
ReturnCode openSecretStoreNamed(const QString& name, std::shared_ptr<SecretStore>& out);

// Every store a persisted password may be in that this process can reach:
// the override alone when one is set; otherwise the Secret Service when it
// is chosen or answers, and the file store. `secretServiceMissing` tells
// that a Secret Service may hold passwords this process cannot see.
struct ReachableSecretStores {
  std::vector<std::shared_ptr<SecretStore>> stores;
  bool secretServiceMissing = false;
};
ReachableSecretStores reachableSecretStores();

// Tests only: an empty pointer restores the choice above.
void setSecretStoreOverride(std::shared_ptr<SecretStore> backend);

}  // namespace zarn
