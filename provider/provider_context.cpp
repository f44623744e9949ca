/*
 * Puts the provider's errors on OpenSSL's queue through the core functions stored in the context,
 * and supplies the texts for their reason numbers.
 */
#include "provider_context.h"

#include <cstdarg>

namespace zarn::provider {

namespace {

// The core function takes a va_list, so this wrapper turns the variable arguments into one.
void setError(const ProviderContext* provider, int reason, const char* format, ...) {
  va_list args;
  va_start(args, format);
  provider->vsetError(provider->handle, static_cast<uint32_t>(reason), format, args);
  va_end(args);
}

}  // namespace

// The zero entry ends the list, so no reason may have the number 0.
const OSSL_ITEM* reasonStrings() {
  static const OSSL_ITEM strings[] = {
      {kReasonBadUri, const_cast<char*>("bad key URI")},
      {kReasonKeyNotFound, const_cast<char*>("no such key")},
      {kReasonCatalogue, const_cast<char*>("the service's keys cannot be read")},
      {kReasonUnsupportedParameters, const_cast<char*>("signature parameters not supported")},
      {kReasonNoPrivateKey, const_cast<char*>("public key only")},
      {kReasonSigningFailed, const_cast<char*>("the signing service failed")},
      {kReasonSignatureMismatch, const_cast<char*>("signature does not verify with the key")},
      {kReasonBadInput, const_cast<char*>("bad input")},
      {0, nullptr},
  };
  return strings;
}

void raise(const ProviderContext* provider, Reason reason, const std::string& message,
           const char* function) {
  // Without these two functions the error is dropped silently.
  if (provider == nullptr || provider->newError == nullptr || provider->vsetError == nullptr)
    return;
  // The order is fixed: open a new entry, then attach its location, then its reason and text.
  provider->newError(provider->handle);
  if (provider->setErrorDebug != nullptr)
    provider->setErrorDebug(provider->handle, "zarn.so", 0, function);
  // The message is passed as an argument, so a percent sign in a label is not read as a format.
  setError(provider, reason, "%s", message.c_str());
}

}  // namespace zarn::provider
