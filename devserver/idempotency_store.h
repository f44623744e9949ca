#pragma once

#include <QHash>
#include <QString>
#include <chrono>
#include <mutex>
#include <optional>

#include "http_util.h"

namespace zarn::devserver {

// The replies to sign requests that carried an Idempotency-Key: the same
// key from the same user within a day gets the same reply, and no second
// request is made.
class IdempotencyStore {
 public:
  using Clock = std::chrono::steady_clock;

  std::optional<Reply> find(const QString& user, const QString& key);
  void remember(const QString& user, const QString& key, const Reply& reply);

 private:
  struct Entry {
    Reply reply;
    Clock::time_point expiry;
  };
  std::mutex mutex_;
  QHash<QString, Entry> entries_;
};

}  // namespace zarn::devserver
