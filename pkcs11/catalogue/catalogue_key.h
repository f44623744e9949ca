// One key of a token, complete: its sign operation, its public key and,
// when there is one, its certificate. Made when the token's keys are first
// asked for (or after a login, for keys that had to wait for it), then
// never changed.
#pragma once

#include <optional>
#include <string>

#include "bytes.h"
#include "certificate_file.h"
#include "guid.h"
#include "rsa_public_key.h"

namespace zarn::catalogue {

struct CatalogueKey {
  std::string label;
  std::string guid;  // the sign operation, as the service writes it
  GuidBytes id{};    // the key's id (PKCS#11 CKA_ID): the GUID's 16 bytes
  RsaPublicKey publicKey;
  std::optional<Certificate> certificate;

  // Bytes of a signature: the modulus length.
  std::size_t signatureSize() const { return publicKey.size(); }
  // PKCS#1 RSAPublicKey and SubjectPublicKeyInfo DER.
  Bytes publicKeyDer() const { return rsaPublicKeyDer(publicKey); }
  Bytes subjectPublicKeyInfo() const { return subjectPublicKeyInfoDer(publicKey); }
  // The certificate's DER, empty without one.
  Bytes certificateDer() const { return certificate ? certificate->der : Bytes(); }
};

}  // namespace zarn::catalogue
