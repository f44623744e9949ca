// Key management for RSA keys of the service. The public half is exported
// to any provider that asks (to encode it, to compare it with a
// certificate's key); the private half never leaves the service, so a key
// cannot be generated, and private numbers are never taken in.
#include <openssl/core_dispatch.h>
#include <openssl/core_names.h>
#include <openssl/params.h>

#include <cstring>
#include <memory>

#include "dispatch.h"
#include "rsa_key.h"

namespace zarn::provider {

namespace {

constexpr int kPublicSelection = OSSL_KEYMGMT_SELECT_PUBLIC_KEY;
constexpr int kPrivateSelection = OSSL_KEYMGMT_SELECT_PRIVATE_KEY;

// Security bits of an RSA modulus, as NIST SP 800-57 tabulates them.
int securityBits(int bits) {
  if (bits >= 15360) return 256;
  if (bits >= 7680) return 192;
  if (bits >= 3072) return 128;
  if (bits >= 2048) return 112;
  if (bits >= 1024) return 80;
  return 0;
}

// A big-endian number as OSSL_PARAM's unsigned integer (native order).
bool setNumber(OSSL_PARAM* param, const Bytes& bigEndian) {
  Bytes native(bigEndian.rbegin(), bigEndian.rend());
  if (param->data_type != OSSL_PARAM_UNSIGNED_INTEGER) return false;
  param->return_size = native.size();
  if (param->data == nullptr) return true;
  if (param->data_size < native.size()) return false;
  std::memset(param->data, 0, param->data_size);
  std::memcpy(param->data, native.data(), native.size());
  return true;
}

bool readNumber(const OSSL_PARAM* param, Bytes& bigEndian) {
  if (param->data_type != OSSL_PARAM_UNSIGNED_INTEGER || param->data == nullptr) return false;
  const auto* data = static_cast<const unsigned char*>(param->data);
  bigEndian.assign(std::make_reverse_iterator(data + param->data_size),
                   std::make_reverse_iterator(data));
  std::size_t zeros = 0;
  while (zeros < bigEndian.size() && bigEndian[zeros] == 0) ++zeros;
  bigEndian.erase(bigEndian.begin(), bigEndian.begin() + static_cast<std::ptrdiff_t>(zeros));
  return !bigEndian.empty();
}

void* newKey(void* provctx) {
  auto* key = new RsaKey;
  key->provider = static_cast<const ProviderContext*>(provctx);
  return key;
}

void freeKey(void* keydata) { delete static_cast<RsaKey*>(keydata); }

void* loadKey(const void* reference, size_t size) { return keyOf(reference, size); }

void* dupKey(const void* keydata, int selection) {
  const auto* from = static_cast<const RsaKey*>(keydata);
  auto* key = new RsaKey;
  key->provider = from->provider;
  if ((selection & kPublicSelection) != 0 || (selection & kPrivateSelection) != 0)
    key->numbers = from->numbers;
  if ((selection & kPrivateSelection) != 0) key->remote = from->remote;
  return key;
}

int hasKey(const void* keydata, int selection) {
  const auto* key = static_cast<const RsaKey*>(keydata);
  if (key == nullptr) return 0;
  bool ok = true;
  if ((selection & kPublicSelection) != 0) ok = ok && !key->numbers.modulus.empty();
  if ((selection & kPrivateSelection) != 0) ok = ok && key->remote != nullptr;
  return ok ? 1 : 0;
}

int matchKeys(const void* first, const void* second, int selection) {
  const auto* a = static_cast<const RsaKey*>(first);
  const auto* b = static_cast<const RsaKey*>(second);
  // Both halves of a key are known by its public numbers.
  if ((selection & OSSL_KEYMGMT_SELECT_KEYPAIR) == 0) return 1;
  return a->numbers.modulus == b->numbers.modulus && a->numbers.exponent == b->numbers.exponent ? 1
                                                                                                : 0;
}

int importKey(void* keydata, int selection, const OSSL_PARAM params[]) {
  auto* key = static_cast<RsaKey*>(keydata);
  if ((selection & kPublicSelection) == 0) return 0;
  // A private key of another provider cannot become one of the service.
  if (OSSL_PARAM_locate_const(params, OSSL_PKEY_PARAM_RSA_D) != nullptr) {
    ZARN_RAISE(key->provider, kReasonNoPrivateKey,
               "the provider holds no private keys but the service's; import the key into the "
               "default provider");
    return 0;
  }
  const OSSL_PARAM* n = OSSL_PARAM_locate_const(params, OSSL_PKEY_PARAM_RSA_N);
  const OSSL_PARAM* e = OSSL_PARAM_locate_const(params, OSSL_PKEY_PARAM_RSA_E);
  RsaNumbers numbers;
  if (n == nullptr || e == nullptr || !readNumber(n, numbers.modulus) ||
      !readNumber(e, numbers.exponent))
    return 0;
  key->numbers = std::move(numbers);
  key->remote.reset();
  return 1;
}

const OSSL_PARAM kPublicParams[] = {
    OSSL_PARAM_BN(OSSL_PKEY_PARAM_RSA_N, nullptr, 0),
    OSSL_PARAM_BN(OSSL_PKEY_PARAM_RSA_E, nullptr, 0),
    OSSL_PARAM_END,
};

const OSSL_PARAM* importTypes(int selection) {
  return (selection & kPublicSelection) != 0 ? kPublicParams : nullptr;
}

// The public numbers, when only they are asked for. A key of the service
// is not exported with its private half: OpenSSL 3.0 asks for everything
// when it moves a key to the provider of the signature it fetched, and the
// refusal makes it take this provider's signature instead of signing with
// a public key elsewhere. Encoders and comparisons ask for the public half.
int exportKey(void* keydata, int selection, OSSL_CALLBACK* callback, void* arg) {
  const auto* key = static_cast<const RsaKey*>(keydata);
  if ((selection & kPublicSelection) == 0 || key->numbers.modulus.empty()) return 0;
  if ((selection & kPrivateSelection) != 0 && key->remote != nullptr) return 0;
  Bytes n(key->numbers.modulus.rbegin(), key->numbers.modulus.rend());
  Bytes e(key->numbers.exponent.rbegin(), key->numbers.exponent.rend());
  OSSL_PARAM params[] = {
      OSSL_PARAM_construct_BN(OSSL_PKEY_PARAM_RSA_N, n.data(), n.size()),
      OSSL_PARAM_construct_BN(OSSL_PKEY_PARAM_RSA_E, e.data(), e.size()),
      OSSL_PARAM_construct_end(),
  };
  return callback(params, arg);
}

const OSSL_PARAM* exportTypes(int selection) { return importTypes(selection); }

int getParams(void* keydata, OSSL_PARAM params[]) {
  const auto* key = static_cast<const RsaKey*>(keydata);
  const int bits = key->bits();
  OSSL_PARAM* p = nullptr;
  if ((p = OSSL_PARAM_locate(params, OSSL_PKEY_PARAM_BITS)) != nullptr &&
      OSSL_PARAM_set_int(p, bits) != 1)
    return 0;
  if ((p = OSSL_PARAM_locate(params, OSSL_PKEY_PARAM_SECURITY_BITS)) != nullptr &&
      OSSL_PARAM_set_int(p, securityBits(bits)) != 1)
    return 0;
  if ((p = OSSL_PARAM_locate(params, OSSL_PKEY_PARAM_MAX_SIZE)) != nullptr &&
      OSSL_PARAM_set_int(p, (bits + 7) / 8) != 1)
    return 0;
  if ((p = OSSL_PARAM_locate(params, OSSL_PKEY_PARAM_DEFAULT_DIGEST)) != nullptr &&
      OSSL_PARAM_set_utf8_string(p, "SHA256") != 1)
    return 0;
  if ((p = OSSL_PARAM_locate(params, OSSL_PKEY_PARAM_RSA_N)) != nullptr &&
      !setNumber(p, key->numbers.modulus))
    return 0;
  if ((p = OSSL_PARAM_locate(params, OSSL_PKEY_PARAM_RSA_E)) != nullptr &&
      !setNumber(p, key->numbers.exponent))
    return 0;
  return 1;
}

const OSSL_PARAM* gettableParams(void*) {
  static const OSSL_PARAM params[] = {
      OSSL_PARAM_int(OSSL_PKEY_PARAM_BITS, nullptr),
      OSSL_PARAM_int(OSSL_PKEY_PARAM_SECURITY_BITS, nullptr),
      OSSL_PARAM_int(OSSL_PKEY_PARAM_MAX_SIZE, nullptr),
      OSSL_PARAM_utf8_string(OSSL_PKEY_PARAM_DEFAULT_DIGEST, nullptr, 0),
      OSSL_PARAM_BN(OSSL_PKEY_PARAM_RSA_N, nullptr, 0),
      OSSL_PARAM_BN(OSSL_PKEY_PARAM_RSA_E, nullptr, 0),
      OSSL_PARAM_END,
  };
  return params;
}

const char* operationName(int operation) {
  return operation == OSSL_OP_SIGNATURE ? "RSA" : nullptr;
}

}  // namespace

const OSSL_DISPATCH kRsaKeyManagement[] = {
    {OSSL_FUNC_KEYMGMT_NEW, dispatchFunction(newKey)},
    {OSSL_FUNC_KEYMGMT_FREE, dispatchFunction(freeKey)},
    {OSSL_FUNC_KEYMGMT_LOAD, dispatchFunction(loadKey)},
    {OSSL_FUNC_KEYMGMT_DUP, dispatchFunction(dupKey)},
    {OSSL_FUNC_KEYMGMT_HAS, dispatchFunction(hasKey)},
    {OSSL_FUNC_KEYMGMT_MATCH, dispatchFunction(matchKeys)},
    {OSSL_FUNC_KEYMGMT_IMPORT, dispatchFunction(importKey)},
    {OSSL_FUNC_KEYMGMT_IMPORT_TYPES, dispatchFunction(importTypes)},
    {OSSL_FUNC_KEYMGMT_EXPORT, dispatchFunction(exportKey)},
    {OSSL_FUNC_KEYMGMT_EXPORT_TYPES, dispatchFunction(exportTypes)},
    {OSSL_FUNC_KEYMGMT_GET_PARAMS, dispatchFunction(getParams)},
    {OSSL_FUNC_KEYMGMT_GETTABLE_PARAMS, dispatchFunction(gettableParams)},
    {OSSL_FUNC_KEYMGMT_QUERY_OPERATION_NAME, dispatchFunction(operationName)},
    {0, nullptr},
};

}  // namespace zarn::provider
