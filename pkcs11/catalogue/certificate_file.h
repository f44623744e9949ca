// The certificate of a key, read from a PEM file at C_Initialize and kept
// as plain bytes, so that nothing of OpenSSL outlives the reading.
#pragma once

#include <string>

#include "bytes.h"
#include "rsa_public_key.h"

namespace zarn::catalogue {

struct Certificate {
  Bytes der;
  Bytes subject;       // DER Name
  Bytes issuer;        // DER Name
  Bytes serialNumber;  // DER INTEGER
  RsaPublicKey key;
};

// The first certificate of the file, whose key must be RSA. Certificates
// after it (its chain) must be certificates too but are not kept.
bool readCertificateFile(const std::string& path, Certificate& certificate, std::string& error);

}  // namespace zarn::catalogue
