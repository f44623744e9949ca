#include "data_store.h"

#include <QJsonArray>
#include <QRegularExpression>
#include <QSet>

namespace zarn::devserver {

namespace {

bool readString(const QJsonObject& object, const char* member, QString& out, QString& error,
                const QString& where, bool allowEmpty = false) {
  const QJsonValue value = object.value(QLatin1String(member));
  if (!value.isString() || (!allowEmpty && value.toString().isEmpty())) {
    error = where + QStringLiteral(": \"") + QLatin1String(member) +
            QStringLiteral("\" must be a non-empty string");
    return false;
  }
  out = value.toString();
  return true;
}

bool readInt(const QJsonObject& object, const char* member, qint64 fallback, qint64 min, qint64 max,
             qint64& out, QString& error, const QString& where) {
  const QJsonValue value = object.value(QLatin1String(member));
  if (value.isUndefined()) {
    out = fallback;
    return true;
  }
  const double number = value.toDouble(-1.0);
  if (!value.isDouble() || number < static_cast<double>(min) || number > static_cast<double>(max) ||
      number != static_cast<double>(static_cast<qint64>(number))) {
    error = where + QStringLiteral(": \"") + QLatin1String(member) +
            QStringLiteral("\" must be a whole number from %1 to %2").arg(min).arg(max);
    return false;
  }
  out = static_cast<qint64>(number);
  return true;
}

}  // namespace

QString normalizedHex(const QString& text) {
  QString hex = text.trimmed().toLower();
  if (hex.startsWith(QLatin1String("0x"))) hex.remove(0, 2);
  return hex;
}

const User* Data::user(const QString& name) const {
  for (const User& u : users)
    if (u.name == name) return &u;
  return nullptr;
}

const Project* Data::project(const QString& guid) const {
  for (const Project& p : projects)
    if (p.guid == guid) return &p;
  return nullptr;
}

const SignOperation* Data::operation(const QString& guid) const {
  for (const SignOperation& op : operations)
    if (op.guid == guid) return &op;
  return nullptr;
}

std::shared_ptr<const Data> Data::parse(const QJsonObject& json, QString& error) {
  auto data = std::make_shared<Data>();
  data->json = json;
  if (!readInt(json, "token_lifetime_seconds", 3600, 0, 315360000, data->tokenLifetimeSeconds,
               error, QStringLiteral("data")))
    return nullptr;
  const QRegularExpression hex(QStringLiteral("^(0[xX])?[0-9A-Fa-f]+$"));

  QSet<QString> names;
  for (const QJsonValue& value : json.value(QLatin1String("users")).toArray()) {
    const QJsonObject object = value.toObject();
    User u;
    const QString where = QStringLiteral("user");
    if (!readString(object, "name", u.name, error, where) ||
        !readString(object, "password", u.password, error, where + QLatin1Char(' ') + u.name))
      return nullptr;
    u.generic = object.value(QLatin1String("generic")).toBool(false);
    if (names.contains(u.name)) {
      error = QStringLiteral("user ") + u.name + QStringLiteral(" is listed twice");
      return nullptr;
    }
    names.insert(u.name);
    data->users.append(u);
  }

  for (const QJsonValue& value : json.value(QLatin1String("projects")).toArray()) {
    const QJsonObject object = value.toObject();
    Project p;
    const QString where = QStringLiteral("project");
    if (!readString(object, "name", p.name, error, where) ||
        !readString(object, "guid", p.guid, error, where + QLatin1Char(' ') + p.name) ||
        !readString(object, "spid", p.spid, error, where + QLatin1Char(' ') + p.name))
      return nullptr;
    if (!hex.match(p.spid).hasMatch()) {
      error = QStringLiteral("project ") + p.name + QStringLiteral(": \"spid\" must be hex text");
      return nullptr;
    }
    if (data->project(p.guid) != nullptr) {
      error = QStringLiteral("project GUID ") + p.guid + QStringLiteral(" is listed twice");
      return nullptr;
    }
    data->projects.append(p);
  }

  for (const QJsonValue& value : json.value(QLatin1String("sign_operations")).toArray()) {
    const QJsonObject object = value.toObject();
    SignOperation op;
    if (!readString(object, "name", op.name, error, QStringLiteral("sign operation")))
      return nullptr;
    const QString where = QStringLiteral("sign operation ") + op.name;
    qint64 keySize = 0;
    qint64 polls = 0;
    if (!readString(object, "guid", op.guid, error, where) ||
        !readString(object, "project", op.project, error, where) ||
        !readString(object, "content_id", op.contentId, error, where) ||
        !readString(object, "hashing_algorithm", op.hashingAlgorithm, error, where) ||
        !readInt(object, "key_id", 0, 0, 2147483647, op.keyId, error, where) ||
        !readInt(object, "key_size", 2048, 1024, 8192, keySize, error, where) ||
        !readInt(object, "pending_polls", 0, 0, 1000000, polls, error, where))
      return nullptr;
    op.keySize = static_cast<int>(keySize);
    op.pendingPolls = static_cast<int>(polls);
    op.payloadRequired = object.value(QLatin1String("payload_required")).toBool(false);
    if (!hex.match(op.contentId).hasMatch()) {
      error = where + QStringLiteral(": \"content_id\" must be hex text");
      return nullptr;
    }
    if (data->project(op.project) == nullptr) {
      error = where + QStringLiteral(" names the unknown project ") + op.project;
      return nullptr;
    }
    if (data->operation(op.guid) != nullptr) {
      error = QStringLiteral("sign operation GUID ") + op.guid + QStringLiteral(" is listed twice");
      return nullptr;
    }
    const QJsonObject permissions = object.value(QLatin1String("permissions")).toObject();
    for (auto it = permissions.begin(); it != permissions.end(); ++it) {
      QStringList list;
      for (const QJsonValue& p : it.value().toArray()) list << p.toString();
      op.permissions.insert(it.key(), list);
    }
    data->operations.append(op);
  }
  return data;
}

std::shared_ptr<const Data> DataStore::snapshot() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return data_;
}

void DataStore::replace(std::shared_ptr<const Data> data) {
  std::lock_guard<std::mutex> lock(mutex_);
  data_ = std::move(data);
}

}  // namespace zarn::devserver
