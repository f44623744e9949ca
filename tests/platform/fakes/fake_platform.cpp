/*
 * Implements the test doubles behind the platform interfaces: a secret store held in a map, a
 * protection whose sealing fails, and scoped overrides. The scoped objects install an override
 * when built and reset it when destroyed, so they must not be nested: the inner one's end would
 * also remove the outer one's.
 */
#include "fake_platform.h"

#include "platform/aes_gcm_protection.h"

namespace zarn::test {

int MemorySecretStore::write(const QString& target, const QString& userName, const QString& comment,
                             const QByteArray& secret) {
  ++calls;
  // An injected failure still counts as a call but leaves the entries untouched.
  if (failWrite != 0) {
    return failWrite;
  }
  entries.insert(target, Entry{userName, comment, secret});
  return 0;
}

int MemorySecretStore::read(const QString& target, QByteArray& secret) {
  ++calls;
  const auto found = entries.constFind(target);
  if (found == entries.constEnd()) {
    return kSecretNotFound;
  }
  // Assigned only when found, so a miss leaves the caller's buffer as it was.
  secret = found->secret;
  return 0;
}

int MemorySecretStore::remove(const QString& target) {
  ++calls;
  if (failRemove != 0) {
    return failRemove;
  }
  return entries.remove(target) > 0 ? 0 : kSecretNotFound;
}

ScopedMemorySecretStore::ScopedMemorySecretStore() : store_(std::make_shared<MemorySecretStore>()) {
  setSecretStoreOverride(store_);
}

ScopedMemorySecretStore::~ScopedMemorySecretStore() { setSecretStoreOverride(nullptr); }

int FailingProtection::unprotect(const QByteArray& in, QByteArray& out) {
  AesGcmProtection real;
  return real.unprotect(in, out);
}

}  // namespace zarn::test

#include "platform/file_lock.h"

namespace zarn::test {

LockWait::LockWait(int milliseconds) { FileLock::setWaitForTesting(milliseconds); }
LockWait::~LockWait() { FileLock::setWaitForTesting(-1); }

}  // namespace zarn::test
