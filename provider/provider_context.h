// One instance of the provider (OpenSSL makes one per library context that
// loads it) and the functions it takes from OpenSSL's core: errors go on
// the error queue through them, with reasons of the provider's own.
#pragma once

#include <openssl/core.h>
#include <openssl/core_dispatch.h>

#include <string>

namespace zarn::provider {

// Reasons of the provider's errors (their texts: reasonStrings()).
enum Reason : int {
  kReasonBadUri = 1,
  kReasonKeyNotFound,
  kReasonCatalogue,
  kReasonUnsupportedParameters,
  kReasonNoPrivateKey,
  kReasonSigningFailed,
  kReasonSignatureMismatch,
  kReasonBadInput,
};

struct ProviderContext {
  const OSSL_CORE_HANDLE* handle = nullptr;
  OSSL_FUNC_core_new_error_fn* newError = nullptr;
  OSSL_FUNC_core_set_error_debug_fn* setErrorDebug = nullptr;
  OSSL_FUNC_core_vset_error_fn* vsetError = nullptr;
};

const OSSL_ITEM* reasonStrings();

// Puts an error with `reason` and the message on the calling thread's queue.
void raise(const ProviderContext* provider, Reason reason, const std::string& message,
           const char* function);

}  // namespace zarn::provider

#define ZARN_RAISE(instance, reason, message) \
  ::zarn::provider::raise((instance), (reason), (message), __func__)
