#include "net/web_api_definition.h"

#include <sys/stat.h>

#include <QFile>
#include <QJsonObject>
#include <QJsonValue>

#include "config/validation.h"
#include "core/stamped_cache.h"
#include "logging/log.h"

namespace zarn {

namespace {

// Every call of a process names the same definition file: it is read and
// parsed again only when it is another file or has changed since (it is
// looked at each time), as with the CA files.
StampedCache<QJsonDocument> g_parsed(64);

}  // namespace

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
  struct stat info {};
  if (checkString(QVariant(fileName_)) != Ok || !isReadableFile(fileName_, &info)) {
    ZLOG_ERROR() << "Filename is not valid, network details could not be parsed";
    return false;
  }
  if (g_parsed.find(fileName_, info, &document_)) {
    return true;
  }
  QFile file(fileName_);
  if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
    ZLOG_ERROR() << "Filename is not valid, network details could not be parsed";
    return false;
  }
  // What the opened file is before it is read: a change made while it is
  // read then shows at the next call and has it read again.
  const bool opened = ::fstat(file.handle(), &info) == 0;
  QByteArray bytes = file.readAll();
  const int nul = bytes.indexOf('\0');
  if (nul >= 0) {
    bytes.truncate(nul);
  }
  // Parsed once, as the text it decodes to (a stray byte that is no UTF-8
  // reads as U+FFFD, not as a parse error). A file that does not parse is
  // read again by the next call, and reported again.
  QJsonParseError error{};
  const QJsonDocument document = QJsonDocument::fromJson(QString::fromUtf8(bytes).toUtf8(), &error);
  if (error.error != QJsonParseError::NoError) {
    ZLOG_ERROR() << error.errorString();
    ZLOG_ERROR() << "File corrupt, could not fetch data from Json file";
    return false;
  }
  document_ = document;
  if (opened) {
    g_parsed.keep(fileName_, info, document);
  }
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
