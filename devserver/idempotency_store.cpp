#include "idempotency_store.h"

namespace zarn::devserver {

namespace {

constexpr std::chrono::hours kKeyLifetime{24};

// A user name cannot hold a NUL byte, so user and key never run together.
QString entryName(const QString& user, const QString& key) { return user + QChar(0) + key; }

}  // namespace

std::optional<Reply> IdempotencyStore::find(const QString& user, const QString& key) {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto it = entries_.find(entryName(user, key));
  if (it == entries_.end()) return std::nullopt;
  if (it->expiry <= Clock::now()) {
    entries_.erase(it);
    return std::nullopt;
  }
  return it->reply;
}

void IdempotencyStore::remember(const QString& user, const QString& key, const Reply& reply) {
  std::lock_guard<std::mutex> lock(mutex_);
  entries_.insert(entryName(user, key), Entry{reply, Clock::now() + kKeyLifetime});
}

}  // namespace zarn::devserver
