/*
 * Tries the reply as a bare word, then as an array, then as an object; whatever fits none of them
 * gives false.
 */
#include "net/generic_account_reply.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace zarn {

bool replySaysGeneric(const QString& reply) {
  const QString text = reply.trimmed();
  if (text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0) {
    return true;
  }
  const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8());
  if (document.isArray()) {
    const QJsonArray array = document.array();
    return array.size() == 1 && array.first().isBool() && array.first().toBool();
  }
  // Text that does not parse gives an empty object, so the loop finds nothing.
  const QJsonObject object = document.object();
  for (auto it = object.begin(); it != object.end(); ++it) {
    if (it.key().contains(QLatin1String("generic"), Qt::CaseInsensitive) && it.value().isBool() &&
        it.value().toBool()) {
      return true;
    }
  }
  return false;
}

}  // namespace zarn
