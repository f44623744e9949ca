// Hash contexts that outlive their operation. C_CloseSession and C_Finalize
// must not call into OpenSSL: a host may call them from its exit handlers
// after OpenSSL has been torn down (pkcs11-provider does, from OpenSSL's own
// cleanup). A context left by a closed session is therefore only put aside
// there and freed on a later call that uses OpenSSL anyway.
#pragma once

#include <openssl/evp.h>

namespace zarn::pkcs11 {

// No OpenSSL call.
void retireDigestContext(EVP_MD_CTX* context);

// Frees what was put aside; only where OpenSSL is in use anyway.
void releaseRetiredContexts();

// For the fork handlers.
void lockRetiredForFork();
void unlockRetiredAfterFork();

}  // namespace zarn::pkcs11
