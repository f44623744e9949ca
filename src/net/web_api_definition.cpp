#include "net/web_api_definition.h"

#include <QFile>
#include <QJsonObject>
#include <QJsonValue>

#include "config/validation.h"
#include "logging/log.h"

namespace zarn {

bool WebApiDefinition::load(const QString& path) {
  fileName_ = path;
  document_ = QJsonDocument();
  if (!parse()) {
    ZLOG_ERROR() << "Json Parsing failed!";
    return false;
  }
  return true;
}

bool WebApiDefinition::parse() {
  if (checkString(QVariant(fileName_)) != Ok || !isReadableFile(fileName_)) {
    ZLOG_ERROR() << "Filename is not valid, network details could not be parsed";
    return false;
  }
  QFile file(fileName_);
  if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
    ZLOG_ERROR() << "Filename is not valid, network details could not be parsed";
    return false;
  }
  QByteArray bytes = file.readAll();
  const int nul = bytes.indexOf('\0');
  if (nul >= 0) {
    bytes.truncate(nul);
  }
  const QString text = QString::fromUtf8(bytes);
  if (checkJson(QVariant(text)) != Ok) {
    ZLOG_ERROR() << "File corrupt, could not fetch data from Json file";
    return false;
  }
  document_ = QJsonDocument::fromJson(text.toUtf8());
  return true;
}

QString WebApiDefinition::lookup(const char* kind, const char* identifier) const {
  const QJsonValue group = document_.object().value(QLatin1String(kind));
  return group.toObject().value(QLatin1String(identifier)).toString();
}

}  // namespace zarn
