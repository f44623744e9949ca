/*
 * Reads the public key and the sign_request out of the outcome's text, rebuilds the RSA key with
 * the helpers of rsa_check, and runs the number and signature checks on that one key.
 */
#include "completed_request_check.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>

namespace zarn::test {

void expectServedKeyAndValidSignature(const SignOutcome& outcome, RsaPadding padding,
                                      const char* digestName, const QByteArray& data) {
  const QJsonObject document = outcome.document();
  // The result is Qt's indented text of the reply with the key added.
  EXPECT_EQ(outcome.text, QJsonDocument(document).toJson(QJsonDocument::Indented));
  const QJsonObject publicKey = document.value(QLatin1String("public_key")).toObject();
  EXPECT_EQ(publicKey.value(QLatin1String("format")).toString(), QStringLiteral("DER"));
  const PkeyPtr key = keyFromPkcs1Der(base64Member(publicKey, "value"));
  // Ends this function, though not the calling test, before a null key is used below.
  ASSERT_TRUE(key) << "\"public_key\" is not a PKCS#1 RSAPublicKey: " << outcome.text.constData();

  const QJsonObject request = outcome.request();
  EXPECT_EQ(rsaModulus(key.get()), withoutLeadingZeros(base64Member(request, "modulus")));
  EXPECT_EQ(rsaExponent(key.get()), withoutLeadingZeros(base64Member(request, "exponent")));
  EXPECT_TRUE(
      signatureVerifies(key.get(), padding, digestName, data, base64Member(request, "signature")));
}

QByteArray releaseImage() {
  // The literal is split because E is a hex digit and would join the \x7f escape; the explicit
  // length keeps the NUL bytes.
  QByteArray image(
      "\x7f"
      "ELF\x02\x01\x01\0\0\0release 2.4.1\0\xff\xfe",
      24);
  for (int i = 0; i < 200; ++i) {
    // The cast keeps the low byte: i = 7 gives 259, stored as 3.
    image.append(static_cast<char>(i * 37));
  }
  return image;
}

}  // namespace zarn::test
