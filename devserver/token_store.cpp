/*
 * Hands out random bearer tokens and maps them back to users through a table keyed by digest, with
 * one mutex guarding both that table and the list of issued digests.
 */
#include "token_store.h"

#include <openssl/rand.h>

#include <QCryptographicHash>

namespace zarn::devserver {

namespace {

QByteArray tokenDigest(const QString& token) {
  return QCryptographicHash::hash(token.toUtf8(), QCryptographicHash::Sha256);
}

}  // namespace

QString TokenStore::issue(const QString& user, qint64 lifetimeSeconds) {
  QByteArray random(32, '\0');
  // Without random bytes nothing is stored and the caller gets an empty string.
  if (RAND_bytes(reinterpret_cast<unsigned char*>(random.data()), random.size()) != 1) return {};
  const QString token = QString::fromLatin1(
      random.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
  const QByteArray digest = tokenDigest(token);
  std::lock_guard<std::mutex> lock(mutex_);
  tokens_.insert(digest, Entry{user, Clock::now() + std::chrono::seconds(lifetimeSeconds)});
  issued_ << QString::fromLatin1(digest.toHex());
  return token;
}

QString TokenStore::userOf(const QString& token) const {
  if (token.isEmpty()) return {};
  std::lock_guard<std::mutex> lock(mutex_);
  const auto it = tokens_.constFind(tokenDigest(token));
  // With >= a lifetime of 0 has expired even when the clock has not advanced since issue().
  if (it == tokens_.constEnd() || Clock::now() >= it->expiry) return {};
  return it->user;
}

QStringList TokenStore::issuedDigests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return issued_;
}

}  // namespace zarn::devserver
