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
  loaded_ = parse();
  if (!loaded_) {
    ZLOG_ERROR() << "Json Parsing failed!";
  }
  return loaded_;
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
  // Parsed once, as the text it decodes to (a stray byte that is no UTF-8
  // reads as U+FFFD, not as a parse error); every call reads the file.
  QJsonParseError error{};
  const QJsonDocument document = QJsonDocument::fromJson(QString::fromUtf8(bytes).toUtf8(), &error);
  if (error.error != QJsonParseError::NoError) {
    ZLOG_ERROR() << error.errorString();
    ZLOG_ERROR() << "File corrupt, could not fetch data from Json file";
    return false;
  }
  document_ = document;
  return true;
}

QString WebApiDefinition::lookup(const char* kind, const char* identifier) const {
  const QJsonValue group = document_.object().value(QLatin1String(kind));
  return group.toObject().value(QLatin1String(identifier)).toString();
}

bool WebApiDefinition::contains(const char* kind, const char* identifier) const {
  const QJsonValue group = document_.object().value(QLatin1String(kind));
  return group.toObject().value(QLatin1String(identifier)).isString();
}

}  // namespace zarn
