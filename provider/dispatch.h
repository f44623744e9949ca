// The provider's operations, as OpenSSL's core finds them.
#pragma once

#include <openssl/core.h>

namespace zarn::provider {

extern const OSSL_DISPATCH kRsaKeyManagement[];
extern const OSSL_DISPATCH kRsaSignature[];
extern const OSSL_DISPATCH kKeyStore[];

// Casts a function to the core's generic function pointer.
template <typename F>
void (*dispatchFunction(F* f))(void) {
  return reinterpret_cast<void (*)(void)>(f);
}

}  // namespace zarn::provider
