/*
 * Reduces JSON documents to a few lines of text. summarizeDocument() accepts any shape and goes at
 * most one level below the top members, while summarizeAccounts() expects an object with an
 * "accounts" array. Neither reports malformed input: a failed parse acts as an empty document,
 * giving empty text or "no accounts".
 */
#include "summary.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QStringList>

#include "messages.h"

namespace zarn::cli {

namespace {

QString scalarText(const QJsonValue& value) {
  switch (value.type()) {
    case QJsonValue::Bool:
      return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Double:
      // QString::number() keeps six significant digits: 2048 stays 2048, 1234567 reads
      // 1.23457e+06.
      return QString::number(value.toDouble());
    case QJsonValue::String:
      return printable(value.toString());
    case QJsonValue::Null:
      return QStringLiteral("null");
    // Arrays and objects do not get here, because valueText() and its loop sort them out first.
    default:
      return QString();
  }
}

QString valueText(const QJsonValue& value) {
  if (value.isArray()) {
    const auto count = value.toArray().size();
    return QStringLiteral("%1 %2").arg(count).arg(count == 1 ? "entry" : "entries");
  }
  if (value.isObject()) {
    QStringList parts;
    const QJsonObject object = value.toObject();
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
      // Nested arrays and objects are dropped, so {"a":1,"b":[2]} reads "a=1" and an object
      // holding only such members gives an empty string.
      if (!it.value().isArray() && !it.value().isObject()) {
        parts << QStringLiteral("%1=%2").arg(printable(it.key()), scalarText(it.value()));
      }
    }
    return parts.join(QStringLiteral(", "));
  }
  return scalarText(value);
}

}  // namespace

QString summarizeDocument(const QByteArray& document) {
  const QJsonDocument parsed = QJsonDocument::fromJson(document);
  if (parsed.isArray()) {
    return valueText(QJsonValue(parsed.array())) + QLatin1Char('\n');
  }
  QString text;
  const QJsonObject object = parsed.object();
  // QJsonObject iterates in key order, so the lines do not follow the order of the document.
  for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
    text += QStringLiteral("%1: %2\n").arg(printable(it.key()), valueText(it.value()));
  }
  return text;
}

QString summarizeAccounts(const QByteArray& listing) {
  // Each step turns a missing or mistyped value into an empty one, so no separate checks are
  // needed.
  const QJsonArray accounts =
      QJsonDocument::fromJson(listing).object().value(QLatin1String("accounts")).toArray();
  if (accounts.isEmpty()) {
    return QStringLiteral("no accounts\n");
  }
  QString text;
  for (const QJsonValue& entry : accounts) {
    const QJsonObject account = entry.toObject();
    QStringList marks;
    if (account.value(QLatin1String("default")).toBool()) {
      marks << QStringLiteral("default");
    }
    if (account.value(QLatin1String("is_persisted")).toBool()) {
      marks << QStringLiteral("password persisted");
    }
    text += printable(account.value(QLatin1String("username")).toString());
    if (!marks.isEmpty()) {
      text += QStringLiteral(" (%1)").arg(marks.join(QStringLiteral(", ")));
    }
    text += QLatin1Char('\n');
  }
  return text;
}

}  // namespace zarn::cli
