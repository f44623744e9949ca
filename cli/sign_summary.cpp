/*
 * Builds the text a person reads about a sign request, finished or pending. Both summaries take a
 * SignResult plus the caller's own wording for the subject, and pass the result's text through
 * printable() before it is inserted. Empty fields in the result are filled from the request or
 * left out instead of failing.
 */
#include "sign_summary.h"

#include <QCryptographicHash>

#include "messages.h"

namespace zarn::cli {

QString schemeName(const QString& mechanism) {
  if (mechanism == QLatin1String("RSA_PKCS")) {
    return QStringLiteral("RSASSA-PKCS1-v1_5 (RSA_PKCS)");
  }
  if (mechanism == QLatin1String("RSA_PKCS_PSS")) {
    return QStringLiteral("RSASSA-PSS (RSA_PKCS_PSS)");
  }
  // Other mechanisms, an empty one included, have no second name and are shown alone.
  return printable(mechanism);
}

QString signedSummary(const QString& subject, const SignResult& result,
                      const QString& requestedMechanism, const QString& requestedHash) {
  const QString mechanism = result.mechanism().isEmpty() ? requestedMechanism : result.mechanism();
  const QString hash = result.hashType().isEmpty() ? requestedHash : result.hashType();
  QString text = QStringLiteral("signed: %1, status %2, signature %3 bytes\n")
                     .arg(printable(subject), printable(result.status()))
                     .arg(result.signature().size());
  text += QStringLiteral("request: %1\n").arg(printable(result.requestId()));
  text += QStringLiteral("scheme: %1, %2\n").arg(schemeName(mechanism), printable(hash));
  const QByteArray der = result.publicKeyDer();
  if (der.isEmpty()) {
    text += QStringLiteral("key: not in the result\n");
  } else {
    // The digest covers the raw DER bytes, so it equals a SHA-256 taken over the same key in a DER
    // file: 32 bytes, shown as 64 hex digits.
    const QByteArray fingerprint = QCryptographicHash::hash(der, QCryptographicHash::Sha256);
    text += QStringLiteral("key: RSA-%1, SHA-256 of its DER public key %2\n")
                .arg(result.keyBits())
                .arg(QString::fromLatin1(fingerprint.toHex()));
  }
  return text;
}

QString pendingSummary(const QString& subject, const SignResult& result) {
  // With id "R7", the subject "operation G" becomes "operation G, request R7", while "request R7"
  // stays as it is.
  const QString id = result.requestId();
  // The request command's subject already is the request.
  const QString named = subject.endsWith(id) || id.isEmpty()
                            ? subject
                            : QStringLiteral("%1, request %2").arg(subject, id);
  return QStringLiteral("pending: %1, status %2\n")
      .arg(printable(named), printable(result.status()));
}

}  // namespace zarn::cli
