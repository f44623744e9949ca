/*
 * Looks up users and sign operations by name in the server's JSON data, which is read once when
 * the object is built. Lookups do not report failure: a file that cannot be opened or parsed, or a
 * name that is not there, gives empty strings and zeros.
 */
#include "server_data.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

namespace zarn::test {

namespace {

// The first match wins. An entry without the key reads as an empty string, so an empty `value`
// matches it.
QJsonObject findByKey(const QJsonArray& array, const char* key, const QString& value) {
  for (const QJsonValue& entry : array) {
    if (entry.toObject().value(QLatin1String(key)).toString() == value) {
      return entry.toObject();
    }
  }
  return QJsonObject();
}

}  // namespace

ServerData::ServerData(const QString& dataFile) {
  QFile file(dataFile);
  if (file.open(QIODevice::ReadOnly)) {
    data_ = QJsonDocument::fromJson(file.readAll()).object();
  }
}

QString ServerData::password(const QString& user) const {
  return findByKey(data_.value(QLatin1String("users")).toArray(), "name", user)
      .value(QLatin1String("password"))
      .toString();
}

SignOperationData ServerData::operation(const QString& name) const {
  const QJsonObject op =
      findByKey(data_.value(QLatin1String("sign_operations")).toArray(), "name", name);
  // An operation refers to its project by guid; the spid is stored with the project.
  const QJsonObject project = findByKey(data_.value(QLatin1String("projects")).toArray(), "guid",
                                        op.value(QLatin1String("project")).toString());
  SignOperationData result;
  result.guid = op.value(QLatin1String("guid")).toString();
  result.spid = project.value(QLatin1String("spid")).toString();
  result.contentId = op.value(QLatin1String("content_id")).toString();
  result.keyId = static_cast<unsigned int>(op.value(QLatin1String("key_id")).toInt());
  result.keySize = op.value(QLatin1String("key_size")).toInt();
  return result;
}

}  // namespace zarn::test
