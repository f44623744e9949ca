// zarn.so: the OpenSSL 3 provider of the service's keys. Starting it only
// takes OpenSSL's core functions and the configuration's name; nothing is
// read and nothing reaches the network until a key is looked up or a
// signature is made, so loading it never holds up OPENSSL_init or the
// host's start.
#include <openssl/core_dispatch.h>
#include <openssl/core_names.h>
#include <openssl/params.h>

#include <cstdlib>
#include <string>

#include "dispatch.h"
#include "fork_handlers.h"
#include "key_service.h"
#include "provider_context.h"
#include "rsa_key.h"

#ifndef ZARN_PROVIDER_VERSION
#define ZARN_PROVIDER_VERSION "0"
#endif

namespace zarn::provider {

namespace {

// The property that tells these implementations from others of the same name: a fetch with
// "provider=zarn" selects them.
const char kProperties[] = "provider=zarn";

// The colons separate alternative names of one algorithm, so a fetch by "RSA", "rsaEncryption" or
// the OID finds the same entry. The all-null row ends the table.
const OSSL_ALGORITHM kKeyManagements[] = {
    {"RSA:rsaEncryption:1.2.840.113549.1.1.1", kProperties, kRsaKeyManagement,
     "RSA keys of the signing service"},
    {nullptr, nullptr, nullptr, nullptr},
};

// Carries the same names as the key management, so that a signature can be found under the name of
// the key's type.
const OSSL_ALGORITHM kSignatures[] = {
    {"RSA:rsaEncryption:1.2.840.113549.1.1.1", kProperties, kRsaSignature,
     "RSA signatures of the signing service"},
    {nullptr, nullptr, nullptr, nullptr},
};

// A store is found by the scheme of the URI. Both schemes lead to the same functions, which
// therefore receive both forms.
const OSSL_ALGORITHM kStores[] = {
    {"pkcs11", kProperties, kKeyStore, "the service's keys by pkcs11: URI (RFC 7512)"},
    {"zarn", kProperties, kKeyStore, "the service's keys by zarn: URI"},
    {nullptr, nullptr, nullptr, nullptr},
};

// Tells OpenSSL which algorithms exist for an operation. The tables are constant, so noCache stays
// 0 and OpenSSL may keep the answer. For an operation not listed here, null means the provider has
// nothing to offer.
const OSSL_ALGORITHM* queryOperation(void*, int operation, int* noCache) {
  *noCache = 0;
  switch (operation) {
    case OSSL_OP_KEYMGMT:
      return kKeyManagements;
    case OSSL_OP_SIGNATURE:
      return kSignatures;
    case OSSL_OP_STORE:
      return kStores;
    default:
      return nullptr;
  }
}

const OSSL_PARAM* gettableParams(void*) {
  // Describes names and types only, hence the null data pointers. A parameter added to getParams
  // belongs here as well.
  static const OSSL_PARAM params[] = {
      OSSL_PARAM_utf8_ptr(OSSL_PROV_PARAM_NAME, nullptr, 0),
      OSSL_PARAM_utf8_ptr(OSSL_PROV_PARAM_VERSION, nullptr, 0),
      OSSL_PARAM_utf8_ptr(OSSL_PROV_PARAM_BUILDINFO, nullptr, 0),
      OSSL_PARAM_int(OSSL_PROV_PARAM_STATUS, nullptr),
      OSSL_PARAM_END,
  };
  return params;
}

// Fills the parameters the caller asked for and skips the rest: one that is absent from the array
// is no error, while one that cannot hold its value fails the call.
int getParams(void*, OSSL_PARAM params[]) {
  OSSL_PARAM* p = OSSL_PARAM_locate(params, OSSL_PROV_PARAM_NAME);
  if (p != nullptr && OSSL_PARAM_set_utf8_ptr(p, "ZARN signing service provider") != 1) return 0;
  p = OSSL_PARAM_locate(params, OSSL_PROV_PARAM_VERSION);
  if (p != nullptr && OSSL_PARAM_set_utf8_ptr(p, ZARN_PROVIDER_VERSION) != 1) return 0;
  p = OSSL_PARAM_locate(params, OSSL_PROV_PARAM_BUILDINFO);
  if (p != nullptr && OSSL_PARAM_set_utf8_ptr(p, ZARN_PROVIDER_VERSION) != 1) return 0;
  p = OSSL_PARAM_locate(params, OSSL_PROV_PARAM_STATUS);
  // Status 1 reports the provider as running. It is a constant and does not say whether the
  // service can be reached.
  if (p != nullptr && OSSL_PARAM_set_int(p, 1) != 1) return 0;
  return 1;
}

const OSSL_ITEM* getReasonStrings(void*) { return reasonStrings(); }

// Nothing of OpenSSL or the library is called here: OpenSSL's exit cleanup
// runs it.
void teardown(void* provctx) {
  // This is the object OSSL_provider_init allocated and handed out as provctx.
  auto* provider = static_cast<ProviderContext*>(provctx);
  // References are matched by the address of the instance, so they are retired before it is freed.
  // Otherwise a later instance at the same address could take over old entries.
  forgetReferences(provider);
  delete provider;
}

// OpenSSL finds each function by its number, so the order is free, but the zero entry must stay
// last.
const OSSL_DISPATCH kProviderFunctions[] = {
    {OSSL_FUNC_PROVIDER_TEARDOWN, dispatchFunction(teardown)},
    {OSSL_FUNC_PROVIDER_QUERY_OPERATION, dispatchFunction(queryOperation)},
    {OSSL_FUNC_PROVIDER_GETTABLE_PARAMS, dispatchFunction(gettableParams)},
    {OSSL_FUNC_PROVIDER_GET_PARAMS, dispatchFunction(getParams)},
    {OSSL_FUNC_PROVIDER_GET_REASON_STRINGS, dispatchFunction(getReasonStrings)},
    {0, nullptr},
};

// The "config" parameter of the provider's openssl.cnf section, if any.
std::string configuredPath(const OSSL_CORE_HANDLE* handle,
                           OSSL_FUNC_core_get_params_fn* coreGetParams) {
  if (coreGetParams == nullptr) return {};
  char* value = nullptr;
  // The core stores a pointer to its own text in value; nothing is copied until the return
  // converts it to a string.
  OSSL_PARAM params[] = {
      OSSL_PARAM_construct_utf8_ptr("config", &value, 0),
      OSSL_PARAM_construct_end(),
  };
  // A missing parameter leaves value null even when the call succeeds, so both are tested. Either
  // case gives an empty string, which sends the caller on to the environment.
  if (coreGetParams(handle, params) != 1 || value == nullptr) return {};
  return value;
}

}  // namespace

}  // namespace zarn::provider

// The entry point OpenSSL looks up by name after loading the module, so it needs C linkage and
// default visibility. It runs for each library context that loads the provider, and gives each an
// instance of its own.
extern "C" __attribute__((visibility("default"))) int OSSL_provider_init(
    const OSSL_CORE_HANDLE* handle, const OSSL_DISPATCH* in, const OSSL_DISPATCH** out,
    void** provctx) {
  using namespace zarn::provider;
  // Lives until teardown deletes it.
  auto* provider = new ProviderContext;
  provider->handle = handle;
  OSSL_FUNC_core_get_params_fn* coreGetParams = nullptr;
  // The core's table ends with id 0. Ids not handled here are skipped, so a core that offers more
  // functions still works; a function it does not offer leaves its pointer null, which raise and
  // configuredPath test for.
  for (; in->function_id != 0; ++in) {
    switch (in->function_id) {
      case OSSL_FUNC_CORE_GET_PARAMS:
        coreGetParams = OSSL_FUNC_core_get_params(in);
        break;
      case OSSL_FUNC_CORE_NEW_ERROR:
        provider->newError = OSSL_FUNC_core_new_error(in);
        break;
      case OSSL_FUNC_CORE_SET_ERROR_DEBUG:
        provider->setErrorDebug = OSSL_FUNC_core_set_error_debug(in);
        break;
      case OSSL_FUNC_CORE_VSET_ERROR:
        provider->vsetError = OSSL_FUNC_core_vset_error(in);
        break;
      default:
        break;
    }
  }
  // The configuration file wins over the environment variable. With neither, the name stays empty
  // and is passed on like that.
  std::string config = configuredPath(handle, coreGetParams);
  if (config.empty()) {
    const char* fromEnvironment = std::getenv("ZARN_PKCS11_CONFIG");
    if (fromEnvironment != nullptr) config = fromEnvironment;
  }
  useConfiguration(config);
  registerForkHandlers();
  *out = kProviderFunctions;
  *provctx = provider;
  return 1;
}
