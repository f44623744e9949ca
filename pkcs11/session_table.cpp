/*
 * Maps handles to sessions under one mutex. Lookups hand out shared pointers, so closing only
 * removes the map entry, and a session lives until the last call using it lets go.
 */
#include "session_table.h"

namespace zarn::pkcs11 {

// Counting starts at 1, so 0, the invalid handle of PKCS#11, is not the first one given out.
CK_SESSION_HANDLE SessionTable::open(CK_SLOT_ID slot, CK_FLAGS flags) {
  auto session = std::make_shared<Session>(slot, flags);
  std::lock_guard<std::mutex> lock(mutex_);
  // Handles are not reused, so a stale handle never reaches a new session.
  const CK_SESSION_HANDLE handle = ++last_;
  sessions_.emplace(handle, std::move(session));
  return handle;
}

std::shared_ptr<Session> SessionTable::get(CK_SESSION_HANDLE handle) const {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto found = sessions_.find(handle);
  return found == sessions_.end() ? nullptr : found->second;
}

bool SessionTable::close(CK_SESSION_HANDLE handle) {
  // Declared outside the locked block so that the session, if this is its last reference, is
  // destroyed after the table is unlocked. Its destructor may take the mutex of the retired
  // contexts.
  std::shared_ptr<Session> closed;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto found = sessions_.find(handle);
    if (found == sessions_.end()) return false;
    closed = std::move(found->second);
    sessions_.erase(found);
  }
  return true;
}

void SessionTable::closeAll() {
  // Declared before the lock, hence destroyed after it: the sessions go once the mutex is free.
  std::map<CK_SESSION_HANDLE, std::shared_ptr<Session>> closed;
  std::lock_guard<std::mutex> lock(mutex_);
  closed.swap(sessions_);
}

void SessionTable::closeAll(CK_SLOT_ID slot) {
  std::vector<std::shared_ptr<Session>> closed;
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto entry = sessions_.begin(); entry != sessions_.end();) {
    if (entry->second->slot == slot) {
      closed.push_back(std::move(entry->second));
      // Erasing invalidates the iterator, so the loop goes on from the one returned.
      entry = sessions_.erase(entry);
    } else {
      ++entry;
    }
  }
}

std::size_t SessionTable::count(CK_SLOT_ID slot) const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::size_t count = 0;
  for (const auto& entry : sessions_) {
    if (entry.second->slot == slot) ++count;
  }
  return count;
}

std::size_t SessionTable::readWriteCount(CK_SLOT_ID slot) const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::size_t count = 0;
  for (const auto& entry : sessions_) {
    if (entry.second->slot == slot && (entry.second->flags & CKF_RW_SESSION) != 0) ++count;
  }
  return count;
}

}  // namespace zarn::pkcs11
