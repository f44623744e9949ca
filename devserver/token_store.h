#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <chrono>
#include <mutex>

namespace zarn::devserver {

// Bearer tokens the authentication listener issued. Only a digest of each
// token is kept, so not even a memory dump of the server shows usable tokens.
class TokenStore {
 public:
  using Clock = std::chrono::steady_clock;

  // Returns the new token; lifetimeSeconds 0 makes a token that is already expired.
  QString issue(const QString& user, qint64 lifetimeSeconds);
  // The user of a token that is known and not expired, or an empty string.
  QString userOf(const QString& token) const;
  // The SHA-256 digests (hex) of every token issued, in order, so that tests
  // can tell which token a client sends.
  QStringList issuedDigests() const;

 private:
  struct Entry {
    QString user;
    Clock::time_point expiry;
  };
  mutable std::mutex mutex_;
  QHash<QByteArray, Entry> tokens_;
  QStringList issued_;
};

}  // namespace zarn::devserver
