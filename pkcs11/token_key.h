// One key of the token, complete: its sign operation, its public key and,
// when configured, its certificate. Read at C_Initialize (or at C_Login for
// keys the server had to be asked about), then never changed.
#pragma once

#include <optional>
#include <string>

#include "certificate_file.h"
#include "guid.h"
#include "rsa_public_key.h"

namespace zarn::pkcs11 {

struct TokenKey {
  std::string label;
  std::string guid;  // the sign operation, as the service writes it
  GuidBytes id{};    // CKA_ID of the key's objects
  RsaPublicKey publicKey;
  std::optional<Certificate> certificate;
};

}  // namespace zarn::pkcs11
