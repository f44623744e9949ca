// The digests the service signs and the two RSA signature schemes.
#pragma once

#include <openssl/evp.h>

#include <cstddef>

namespace zarn::catalogue {

enum class Padding { Pkcs1v15, Pss };

struct HashAlgorithm {
  const char* name;  // as the library names it: "SHA256"
  std::size_t size;
  int nid;
  const EVP_MD* (*md)();
};

extern const HashAlgorithm kSha256;
extern const HashAlgorithm kSha384;
extern const HashAlgorithm kSha512;

// The algorithm of a digest size (32, 48, 64), or null.
const HashAlgorithm* hashOfSize(std::size_t size);

}  // namespace zarn::catalogue
