#include "sign_request_store.h"

namespace zarn::devserver {

QJsonObject SignRequest::toJson() const {
  QJsonObject json{{QStringLiteral("id"), id},
                   {QStringLiteral("status"), status},
                   {QStringLiteral("user"), user},
                   {QStringLiteral("sign_operation_guid"), operationGuid},
                   {QStringLiteral("sign_operation_name"), operationName},
                   {QStringLiteral("project_guid"), projectGuid},
                   {QStringLiteral("created_at"), createdAt},
                   {QStringLiteral("hash_type"), hashType},
                   {QStringLiteral("mechanism_type"), mechanism},
                   {QStringLiteral("file_name"), meta.value(QLatin1String("file_name"))},
                   {QStringLiteral("host_name"), meta.value(QLatin1String("host_name"))}};
  if (status == QLatin1String("resolved")) {
    json.insert(QStringLiteral("signature"), QString::fromLatin1(signature.toBase64()));
    json.insert(QStringLiteral("modulus"), QString::fromLatin1(modulus.toBase64()));
    json.insert(QStringLiteral("exponent"), QString::fromLatin1(exponent.toBase64()));
  }
  if (!message.isEmpty()) json.insert(QStringLiteral("message"), message);
  return json;
}

void SignRequestStore::add(const SignRequest& request) {
  std::lock_guard<std::mutex> lock(mutex_);
  requests_.append(request);
}

QVector<SignRequest> SignRequestStore::listFor(const QString& user) const {
  std::lock_guard<std::mutex> lock(mutex_);
  QVector<SignRequest> mine;
  for (const SignRequest& request : requests_)
    if (request.user == user) mine.append(request);
  return mine;
}

std::optional<SignRequest> SignRequestStore::poll(const QString& id, const QString& user) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (SignRequest& request : requests_) {
    if (request.id != id || request.user != user) continue;
    if (request.status == QLatin1String("pending")) {
      if (request.pendingPollsLeft > 0)
        --request.pendingPollsLeft;
      else
        request.status = QStringLiteral("resolved");
    }
    return request;
  }
  return std::nullopt;
}

int SignRequestStore::count() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_.size();
}

std::optional<SignRequest> SignRequestStore::find(const QString& id) const {
  std::lock_guard<std::mutex> lock(mutex_);
  for (const SignRequest& request : requests_)
    if (request.id == id) return request;
  return std::nullopt;
}

}  // namespace zarn::devserver
