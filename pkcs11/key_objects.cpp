/*
 * Builds the attribute sets that one TokenKey shows to PKCS#11 callers. Each builder starts with
 * setCommon, the two key builders add the RSA attributes through setKeyCommon, and each then sets
 * what is particular to its object class. The values come from the TokenKey, so its public key
 * must be filled in before objectsOf is called.
 */
#include "key_objects.h"

#include <cstring>

#include "mechanisms.h"

namespace zarn::pkcs11 {

namespace {

// Counts eight bits for each byte after the first, plus the significant bits of the first. The
// exponent 01 00 01 gives 2 * 8 + 1 = 17, and a 256-byte modulus starting with C1 gives 255 * 8 +
// 8 = 2048. The number should have no leading zero byte: 00 7F would count as 8 bits, not 7. An
// empty number gives 0.
CK_ULONG bitLength(const Bytes& number) {
  if (number.empty()) return 0;
  CK_ULONG bits = static_cast<CK_ULONG>(number.size() - 1) * 8;
  for (unsigned top = number.front(); top != 0; top >>= 1) ++bits;
  return bits;
}

void setCommon(TokenObject& object, const TokenKey& key, CK_OBJECT_CLASS objectClass) {
  object.setUlong(CKA_CLASS, objectClass);
  object.setBool(CKA_TOKEN, true);
  object.setBool(CKA_PRIVATE, false);
  object.setBool(CKA_MODIFIABLE, false);
  object.setBool(CKA_COPYABLE, false);
  object.setBool(CKA_DESTROYABLE, false);
  object.set(CKA_LABEL, bytesOf(key.label));
  // Callers find the private key that belongs to a certificate by this shared value.
  object.set(CKA_ID, Bytes(key.id.begin(), key.id.end()));
}

void setKeyCommon(TokenObject& object, const TokenKey& key) {
  object.setUlong(CKA_KEY_TYPE, CKK_RSA);
  object.set(CKA_START_DATE, {});
  object.set(CKA_END_DATE, {});
  object.setBool(CKA_DERIVE, false);
  object.setBool(CKA_LOCAL, false);
  // Goes with CKA_LOCAL false: a key that was not generated on the token has no generation
  // mechanism to name.
  object.setUlong(CKA_KEY_GEN_MECHANISM, CK_UNAVAILABLE_INFORMATION);
  object.set(CKA_SUBJECT, key.certificate ? key.certificate->subject : Bytes());
  object.set(CKA_MODULUS, key.publicKey.modulus);
  object.set(CKA_PUBLIC_EXPONENT, key.publicKey.exponent);
  object.setUlong(CKA_MODULUS_BITS, bitLength(key.publicKey.modulus));
  object.set(CKA_PUBLIC_KEY_INFO, subjectPublicKeyInfoDer(key.publicKey));
}

TokenObject privateKey(const TokenKey& key) {
  TokenObject object;
  setCommon(object, key, CKO_PRIVATE_KEY);
  setKeyCommon(object, key);
  const std::vector<CK_MECHANISM_TYPE>& mechanisms = mechanismTypes();
  // The attribute's value is a plain array of CK_MECHANISM_TYPE in the machine's own layout, so
  // the list is copied byte for byte. Six mechanisms of 8 bytes each make 48 bytes.
  Bytes allowed(mechanisms.size() * sizeof(CK_MECHANISM_TYPE));
  std::memcpy(allowed.data(), mechanisms.data(), allowed.size());
  object.set(CKA_ALLOWED_MECHANISMS, std::move(allowed));
  object.setBool(CKA_SENSITIVE, true);
  object.setBool(CKA_ALWAYS_SENSITIVE, true);
  object.setBool(CKA_EXTRACTABLE, false);
  object.setBool(CKA_NEVER_EXTRACTABLE, true);
  object.setBool(CKA_SIGN, true);
  object.setBool(CKA_SIGN_RECOVER, false);
  object.setBool(CKA_DECRYPT, false);
  object.setBool(CKA_UNWRAP, false);
  object.setBool(CKA_WRAP_WITH_TRUSTED, false);
  // False lets a caller sign again and again without a context-specific login before each
  // signature.
  object.setBool(CKA_ALWAYS_AUTHENTICATE, false);
  // The private numbers exist, at the service; they are only never shown.
  for (const CK_ATTRIBUTE_TYPE type : {CKA_PRIVATE_EXPONENT, CKA_PRIME_1, CKA_PRIME_2,
                                       CKA_EXPONENT_1, CKA_EXPONENT_2, CKA_COEFFICIENT})
    object.setSensitive(type);
  return object;
}

TokenObject publicKey(const TokenKey& key) {
  TokenObject object;
  setCommon(object, key, CKO_PUBLIC_KEY);
  setKeyCommon(object, key);
  // No operation is offered with this object; a caller that wants to verify takes the modulus and
  // exponent and does it outside the token.
  object.setBool(CKA_ENCRYPT, false);
  object.setBool(CKA_VERIFY, false);
  object.setBool(CKA_VERIFY_RECOVER, false);
  object.setBool(CKA_WRAP, false);
  object.setBool(CKA_TRUSTED, false);
  return object;
}

TokenObject certificateObject(const TokenKey& key, const Certificate& certificate) {
  TokenObject object;
  setCommon(object, key, CKO_CERTIFICATE);
  object.setUlong(CKA_CERTIFICATE_TYPE, CKC_X_509);
  object.setBool(CKA_TRUSTED, false);
  object.setUlong(CKA_CERTIFICATE_CATEGORY, 1);  // token user
  object.set(CKA_START_DATE, {});
  object.set(CKA_END_DATE, {});
  object.set(CKA_SUBJECT, certificate.subject);
  object.set(CKA_ISSUER, certificate.issuer);
  object.set(CKA_SERIAL_NUMBER, certificate.serialNumber);
  object.set(CKA_VALUE, certificate.der);
  object.set(CKA_PUBLIC_KEY_INFO, subjectPublicKeyInfoDer(certificate.key));
  // CKA_VALUE holds the whole certificate, so no URL is needed, and the two key hashes may be
  // empty only because the URL is.
  object.set(CKA_URL, {});
  object.set(CKA_HASH_OF_SUBJECT_PUBLIC_KEY, {});
  object.set(CKA_HASH_OF_ISSUER_PUBLIC_KEY, {});
  object.setUlong(CKA_JAVA_MIDP_SECURITY_DOMAIN, 0);
  return object;
}

}  // namespace

std::vector<TokenObject> objectsOf(const TokenKey& key) {
  std::vector<TokenObject> objects{privateKey(key), publicKey(key)};
  if (key.certificate) objects.push_back(certificateObject(key, *key.certificate));
  return objects;
}

}  // namespace zarn::pkcs11
