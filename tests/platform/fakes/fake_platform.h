// Stand-ins for the platform services, installed through the overrides of
// the platform interfaces.
#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <memory>

#include "platform/data_protection.h"
#include "platform/secret_store.h"

namespace zarn::test {

// Keeps secrets in memory and records every call, so that tests can see
// what would have reached the real store. Error numbers can be injected.
class MemorySecretStore : public SecretStore {
 public:
  struct Entry {
    QString userName;
    QString comment;
    QByteArray secret;
  };

  const char* name() const override { return "memory"; }
  int write(const QString& target, const QString& userName, const QString& comment,
            const QByteArray& secret) override;
  int read(const QString& target, QByteArray& secret) override;
  int remove(const QString& target) override;

  QMap<QString, Entry> entries;
  int calls = 0;
  int failWrite = 0;
  int failRemove = 0;
};

// Installs a MemorySecretStore for the life of the object.
class ScopedMemorySecretStore {
 public:
  ScopedMemorySecretStore();
  ~ScopedMemorySecretStore();
  ScopedMemorySecretStore(const ScopedMemorySecretStore&) = delete;
  ScopedMemorySecretStore& operator=(const ScopedMemorySecretStore&) = delete;
  MemorySecretStore& operator*() const { return *store_; }
  MemorySecretStore* operator->() const { return store_.get(); }

 private:
  std::shared_ptr<MemorySecretStore> store_;
};

// Protection whose protect step fails with `error`; unprotect passes bytes
// through the real backend so that existing files stay readable.
class FailingProtection : public DataProtection {
 public:
  explicit FailingProtection(int error) : error_(error) {}
  int protect(const QByteArray&, QByteArray&) override { return error_; }
  int unprotect(const QByteArray& in, QByteArray& out) override;

 private:
  int error_;
};

// Installs a DataProtection override for the life of the object.
class ScopedProtection {
 public:
  explicit ScopedProtection(DataProtection* backend) { setDataProtectionOverride(backend); }
  ~ScopedProtection() { setDataProtectionOverride(nullptr); }
  ScopedProtection(const ScopedProtection&) = delete;
  ScopedProtection& operator=(const ScopedProtection&) = delete;
};

}  // namespace zarn::test

namespace zarn::test {

// Sets the wait of the lock files for the life of the object.
class LockWait {
 public:
  explicit LockWait(int milliseconds);
  ~LockWait();
  LockWait(const LockWait&) = delete;
  LockWait& operator=(const LockWait&) = delete;
};

}  // namespace zarn::test
