// Reading the sign request document that sign_binary and fetch_request_id
// hand back.
#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

namespace zarn::cli {

class SignResult {
 public:
  // False when the text is not a JSON object; the library only hands out
  // objects, so that means a broken result rather than a pending one.
  bool parse(const QByteArray& document);

  const QByteArray& document() const { return document_; }
  QString status() const;
  QString requestId() const;
  // The mechanism and hash the server recorded; "" when it sent none.
  QString mechanism() const;
  QString hashType() const;
  // Empty until the request is complete.
  QByteArray signature() const;
  QByteArray publicKeyDer() const;
  // The size of the signing key's modulus in bits; 0 when not known yet.
  int keyBits() const;

 private:
  // The server nests the request under "sign_request" in some replies and
  // sends it at the top level in others.
  QJsonObject request() const;
  QString text(const char* key) const;

  QByteArray document_;
  QJsonObject top_;
};

}  // namespace zarn::cli
