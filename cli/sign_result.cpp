/*
 * Picks single values out of the JSON document of a sign request. parse() comes first and keeps
 * both the raw bytes and the top-level object, which the other methods read on each call. Most
 * values are looked up in the request that request() finds, and a missing or damaged one comes
 * back empty or as 0 rather than as an error.
 */
#include "sign_result.h"

#include <QJsonDocument>
#include <QJsonValue>

namespace zarn::cli {

namespace {

// A damaged value must come out empty, never as a plausible but wrong
// signature written to a file.
QByteArray strictBase64(const QString& encoded) {
  const QByteArray::FromBase64Result decoded =
      QByteArray::fromBase64Encoding(encoded.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
  return decoded ? decoded.decoded : QByteArray();
}

}  // namespace

bool SignResult::parse(const QByteArray& document) {
  document_ = document;
  QJsonParseError error{};
  const QJsonDocument parsed = QJsonDocument::fromJson(document, &error);
  if (error.error != QJsonParseError::NoError || !parsed.isObject()) {
    return false;
  }
  top_ = parsed.object();
  return true;
}

QJsonObject SignResult::request() const {
  const QJsonValue nested = top_.value(QLatin1String("sign_request"));
  // An empty nested object counts as absent, so that it does not hide values at the top level.
  if (nested.isObject() && !nested.toObject().isEmpty()) {
    return nested.toObject();
  }
  return top_;
}

QString SignResult::text(const char* key) const {
  const QLatin1String name(key);
  QJsonValue value = request().value(name);
  if (value.isUndefined()) {
    value = top_.value(name);
  }
  // Numbers are written out in full: 1234567 gives "1234567", where the default format would give
  // "1.23457e+06".
  if (value.isDouble()) {
    return QString::number(value.toDouble(), 'f', 0);
  }
  return value.toString();
}

QString SignResult::status() const { return text("status"); }

QString SignResult::requestId() const {
  // The first key with a value wins, so the order matters when a document has several.
  for (const char* key : {"request_id", "id", "guid", "uuid"}) {
    const QString value = text(key);
    if (!value.isEmpty()) {
      return value;
    }
  }
  return QString();
}

QString SignResult::mechanism() const { return text("mechanism_type"); }

QString SignResult::hashType() const { return text("hash_type"); }

int SignResult::keyBits() const {
  QByteArray modulus = strictBase64(request().value(QLatin1String("modulus")).toString());
  // Leading zero bytes, such as a sign byte, do not count towards the size.
  while (!modulus.isEmpty() && modulus.at(0) == '\0') {
    modulus.remove(0, 1);
  }
  if (modulus.isEmpty()) {
    return 0;
  }
  // For 256 bytes starting with 0xC0, the 255 lower bytes give 2040 and the loop adds 8, making
  // 2048.
  int bits = (modulus.size() - 1) * 8;
  for (auto top = static_cast<unsigned char>(modulus.at(0)); top != 0; top >>= 1) {
    ++bits;
  }
  return bits;
}

QByteArray SignResult::signature() const {
  QString encoded = request().value(QLatin1String("signature")).toString();
  if (encoded.isEmpty()) {
    encoded = top_.value(QLatin1String("signature")).toString();
  }
  return strictBase64(encoded);
}

QByteArray SignResult::publicKeyDer() const {
  const QJsonObject key = top_.value(QLatin1String("public_key")).toObject();
  return strictBase64(key.value(QLatin1String("value")).toString());
}

}  // namespace zarn::cli
