/*
 * Holds the server's API words as a two-level JSON object, group then id, which load() replaces
 * from a file and lookup() reads for path(), key() and value().
 */
#include "web_api.h"

#include <QFile>
#include <QJsonDocument>

namespace zarn::devserver {

// The outer names must match the groups that path(), key() and value() pass to lookup(). The
// result is not stored in definition_, so lookups give empty strings until load() succeeds.
QJsonObject WebApi::defaultDefinition() {
  // Words unlike the JSON member names of the replies, so that a client which
  // hard-codes a word instead of reading the definition fails its tests.
  return QJsonObject{
      {QStringLiteral("q_path"), QJsonObject{{QStringLiteral("P1"), QStringLiteral("signops")},
                                             {QStringLiteral("P2"), QStringLiteral("principals")},
                                             {QStringLiteral("P3"), QStringLiteral("workspaces")},
                                             {QStringLiteral("P4"), QStringLiteral("jobs")},
                                             {QStringLiteral("P5"), QStringLiteral("issue")},
                                             {QStringLiteral("P6"), QStringLiteral("pubkeys")},
                                             {QStringLiteral("P7"), QStringLiteral("tokens")}}},
      {QStringLiteral("q_key"), QJsonObject{{QStringLiteral("K1"), QStringLiteral("view")},
                                            {QStringLiteral("K2"), QStringLiteral("match")},
                                            {QStringLiteral("K3"), QStringLiteral("within")},
                                            {QStringLiteral("K5"), QStringLiteral("mode")},
                                            {QStringLiteral("K6"), QStringLiteral("workspace")}}},
      {QStringLiteral("q_val"), QJsonObject{{QStringLiteral("V1"), QStringLiteral("execute")},
                                            {QStringLiteral("V2"), QStringLiteral("grants")},
                                            {QStringLiteral("V3"), QStringLiteral("tag.spid")},
                                            {QStringLiteral("V4"), QStringLiteral("tag.content")},
                                            {QStringLiteral("V5"), QStringLiteral("tag.key")},
                                            {QStringLiteral("V7"), QStringLiteral("lookup")},
                                            {QStringLiteral("V8"), QStringLiteral("publickey")},
                                            {QStringLiteral("V9"), QStringLiteral("generic")}}}};
}

bool WebApi::load(const QString& path, QString& error) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    error = QStringLiteral("cannot read ") + path;
    return false;
  }
  QJsonParseError parseError{};
  const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &parseError);
  // Text that does not parse gives a null document, and valid JSON may have an array at its root;
  // both are turned down here.
  if (!doc.isObject()) {
    error = path + QStringLiteral(" is not a JSON object: ") + parseError.errorString();
    return false;
  }
  // Reached only after the checks, so a failed load keeps the earlier definition. The object is
  // replaced whole: ids absent from the file are not filled in from defaultDefinition().
  definition_ = doc.object();
  return true;
}

// A missing group, a missing id or a value that is not a string ends as an empty string. With the
// default definition loaded, path("P5") reads "q_path", then "P5", and gives "issue".
QString WebApi::lookup(const char* kind, const char* id) const {
  return definition_.value(QLatin1String(kind)).toObject().value(QLatin1String(id)).toString();
}

}  // namespace zarn::devserver
