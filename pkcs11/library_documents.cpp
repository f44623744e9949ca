/*
 * Picks single values out of the JSON text that libzarn returns. Every reader goes through
 * objectOf and relies on Qt giving empty values for missing or wrongly typed fields, so a
 * malformed document ends as an empty result or false, not as an exception. Hex names are brought
 * to one form by normalizedHex before they are compared.
 */
#include "library_documents.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

namespace zarn::pkcs11 {

namespace {

// Text that is not JSON, or whose top level is an array, gives an empty object.
QJsonObject objectOf(const std::string& text) {
  const QJsonDocument document =
      QJsonDocument::fromJson(QByteArray(text.data(), static_cast<int>(text.size())));
  return document.object();
}

// Turns " 0x1a2B " into "1A2B". Leading zeros are kept, so "0x01" and "1" stay different.
QString normalizedHex(const QString& text) {
  const QString trimmed = text.trimmed();
  const QString digits =
      trimmed.startsWith(QLatin1String("0x"), Qt::CaseInsensitive) ? trimmed.mid(2) : trimmed;
  return digits.toUpper();
}

// Accepts a JSON number or a decimal string. A double holds each 32-bit value exactly, so == is
// reliable. Strings are read as 64 bits, so "4294967297" does not wrap round to 1, and ok keeps
// unreadable text from matching Key ID 0.
bool keyIdMatches(const QJsonValue& value, std::uint32_t keyId) {
  if (value.isDouble()) return value.toDouble() == static_cast<double>(keyId);
  bool ok = false;
  const qulonglong number = value.toString().trimmed().toULongLong(&ok, 10);
  return ok && number == keyId;
}

}  // namespace

bool readSignDocument(const std::string& text, SignDocument& document) {
  const QJsonObject top = objectOf(text);
  if (top.isEmpty()) return false;
  // The request may sit inside "sign_request" or be the top level itself.
  const QJsonObject wrapped = top.value(QLatin1String("sign_request")).toObject();
  const QJsonObject request = wrapped.isEmpty() ? top : wrapped;
  document.status = request.value(QLatin1String("status")).toString().toStdString();
  document.requestId = request.value(QLatin1String("id")).toString().toStdString();
  const auto signature = QByteArray::fromBase64Encoding(
      request.value(QLatin1String("signature")).toString().toLatin1(),
      QByteArray::AbortOnBase64DecodingErrors);
  // Cleared first so that a reused document keeps no earlier signature. Invalid Base64 leaves it
  // empty without making the function return false, so the caller has to check the signature
  // itself.
  document.signature.clear();
  if (signature) {
    document.signature.assign(signature.decoded.begin(), signature.decoded.end());
  }
  return !document.status.empty();
}

// Goes through all projects and use cases instead of stopping at the first match, because the key
// loader must see when a choice is ambiguous.
std::vector<std::string> findUseCases(const std::string& kvbPermissions, const std::string& spid,
                                      std::uint32_t keyId, const std::string& contentId) {
  std::vector<std::string> guids;
  const QString wantedSpid = normalizedHex(QString::fromStdString(spid));
  const QString wantedContent = normalizedHex(QString::fromStdString(contentId));
  const QJsonArray projects = objectOf(kvbPermissions).value(QLatin1String("UserRights")).toArray();
  for (const QJsonValue& project : projects) {
    const QJsonObject p = project.toObject();
    if (normalizedHex(p.value(QLatin1String("SPID")).toString()) != wantedSpid) continue;
    for (const QJsonValue& useCase : p.value(QLatin1String("UseCases")).toArray()) {
      const QJsonObject u = useCase.toObject();
      if (keyIdMatches(u.value(QLatin1String("KeyID")), keyId) &&
          normalizedHex(u.value(QLatin1String("ContentID")).toString()) == wantedContent)
        guids.push_back(u.value(QLatin1String("guid")).toString().toStdString());
    }
  }
  return guids;
}

std::string defaultAccount(const std::string& listing) {
  for (const QJsonValue& account : objectOf(listing).value(QLatin1String("accounts")).toArray()) {
    const QJsonObject a = account.toObject();
    // Only a JSON true counts; the string "true" reads as false. The first such account wins.
    if (a.value(QLatin1String("default")).toBool())
      return a.value(QLatin1String("username")).toString().toStdString();
  }
  return {};
}

}  // namespace zarn::pkcs11
