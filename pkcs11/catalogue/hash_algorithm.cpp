/*
 * Describes three digests by name, size, OpenSSL NID and method, and finds one by its size; the
 * pointers returned are to static objects that callers must not free.
 */
#include "hash_algorithm.h"

#include <openssl/obj_mac.h>

#include <initializer_list>

namespace zarn::catalogue {

const HashAlgorithm kSha256{"SHA256", 32, NID_sha256, &EVP_sha256};
const HashAlgorithm kSha384{"SHA384", 48, NID_sha384, &EVP_sha384};
const HashAlgorithm kSha512{"SHA512", 64, NID_sha512, &EVP_sha512};

const HashAlgorithm* hashOfSize(std::size_t size) {
  for (const HashAlgorithm* hash : {&kSha256, &kSha384, &kSha512}) {
    if (hash->size == size) return hash;
  }
  return nullptr;
}

}  // namespace zarn::catalogue
