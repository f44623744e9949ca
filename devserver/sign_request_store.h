#pragma once

#include <QJsonObject>
#include <QVector>
#include <mutex>
#include <optional>

#include "signer.h"

namespace zarn::devserver {

struct SignRequest {
  QString id;
  QString user;
  QString operationGuid;
  QString operationName;
  QString projectGuid;
  QString status;  // "pending", "resolved" or "failed"
  QString message;
  QString createdAt;
  QString hashType;
  QJsonValue mechanism;
  QJsonObject meta;
  int pendingPollsLeft = 0;
  // Kept for replies that must carry a signature by another key.
  QByteArray digest;
  const EVP_MD* md = nullptr;
  Padding padding = Padding::Pkcs1v15;
  QByteArray signature, modulus, exponent;

  // The request as the service shows it; signature and key only once resolved.
  QJsonObject toJson() const;
};

class SignRequestStore {
 public:
  void add(const SignRequest& request);
  QVector<SignRequest> listFor(const QString& user) const;
  // A poll by id: counts down a pending request and resolves it once it has
  // been asked for as often as its sign operation says.
  std::optional<SignRequest> poll(const QString& id, const QString& user);
  std::optional<SignRequest> find(const QString& id) const;
  int count() const;

 private:
  mutable std::mutex mutex_;
  QVector<SignRequest> requests_;
};

}  // namespace zarn::devserver
