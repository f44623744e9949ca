// The open sessions of the token. A session's calls run one at a time under
// its own lock; sessions do not wait for each other.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "digest_operation.h"
#include "p11.h"
#include "sign_operation.h"

namespace zarn::pkcs11 {

struct FindOperation {
  std::vector<CK_OBJECT_HANDLE> handles;
  std::size_t next = 0;
};

struct Session {
  Session(CK_SLOT_ID openSlot, CK_FLAGS openFlags) : slot(openSlot), flags(openFlags) {}
  const CK_SLOT_ID slot;
  const CK_FLAGS flags;
  std::mutex mutex;
  std::unique_ptr<SignOperation> sign;
  std::optional<FindOperation> find;
  std::unique_ptr<DigestOperation> digest;
};

class SessionTable {
 public:
  CK_SESSION_HANDLE open(CK_SLOT_ID slot, CK_FLAGS flags);
  // Null for a handle that is not open.
  std::shared_ptr<Session> get(CK_SESSION_HANDLE handle) const;
  // False for a handle that is not open. A session in use by another thread
  // is released when that call ends.
  bool close(CK_SESSION_HANDLE handle);
  void closeAll();
  // Of one slot.
  void closeAll(CK_SLOT_ID slot);
  std::size_t count(CK_SLOT_ID slot) const;
  std::size_t readWriteCount(CK_SLOT_ID slot) const;

 private:
  mutable std::mutex mutex_;
  std::map<CK_SESSION_HANDLE, std::shared_ptr<Session>> sessions_;
  CK_SESSION_HANDLE last_ = 0;
};

}  // namespace zarn::pkcs11
