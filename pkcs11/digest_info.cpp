#include "digest_info.h"

#include <openssl/err.h>
#include <openssl/objects.h>
#include <openssl/x509.h>

#include <climits>
#include <cstring>
#include <memory>

namespace zarn::pkcs11 {

namespace {

struct SigFree {
  void operator()(X509_SIG* sig) const { X509_SIG_free(sig); }
};

const HashAlgorithm* hashOf(int nid) {
  for (const HashAlgorithm* hash : {&kSha256, &kSha384, &kSha512}) {
    if (hash->nid == nid) return hash;
  }
  return nullptr;
}

// The DER that the parsed structure has: the signature the service returns
// is over this form, so input in any other form would not be what was signed.
bool isCanonical(const X509_SIG* sig, const unsigned char* data, std::size_t length) {
  unsigned char* again = nullptr;
  const int size = i2d_X509_SIG(sig, &again);
  const bool same =
      size > 0 && static_cast<std::size_t>(size) == length && std::memcmp(again, data, length) == 0;
  OPENSSL_free(again);
  return same;
}

}  // namespace

const HashAlgorithm* readDigestInfo(const unsigned char* data, std::size_t length, Bytes& digest) {
  if (data == nullptr || length == 0 || length > INT_MAX) return nullptr;
  const unsigned char* cursor = data;
  std::unique_ptr<X509_SIG, SigFree> sig(d2i_X509_SIG(nullptr, &cursor, static_cast<long>(length)));
  ERR_clear_error();
  if (!sig || cursor != data + length) return nullptr;

  const X509_ALGOR* algorithm = nullptr;
  const ASN1_OCTET_STRING* octets = nullptr;
  X509_SIG_get0(sig.get(), &algorithm, &octets);
  const ASN1_OBJECT* oid = nullptr;
  int parameterType = V_ASN1_UNDEF;
  X509_ALGOR_get0(&oid, &parameterType, nullptr, algorithm);
  const HashAlgorithm* hash = hashOf(OBJ_obj2nid(oid));
  // The parameters are NULL in the form the service signs.
  if (hash == nullptr || parameterType != V_ASN1_NULL || octets == nullptr ||
      static_cast<std::size_t>(ASN1_STRING_length(octets)) != hash->size ||
      !isCanonical(sig.get(), data, length))
    return nullptr;
  const unsigned char* bytes = ASN1_STRING_get0_data(octets);
  digest.assign(bytes, bytes + hash->size);
  return hash;
}

}  // namespace zarn::pkcs11
