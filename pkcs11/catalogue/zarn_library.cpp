#include "zarn_library.h"

#include <dlfcn.h>

#include <mutex>

namespace zarn::catalogue {

namespace {

std::mutex loadMutex;
const ZarnLibrary* loaded = nullptr;
std::string loadError;

template <typename Pointer>
bool resolve(void* handle, const char* name, Pointer& pointer, std::string& error) {
  pointer = reinterpret_cast<Pointer>(dlsym(handle, name));
  if (pointer == nullptr) error = std::string("libzarn.so.0 has no ") + name;
  return pointer != nullptr;
}

const ZarnLibrary* load(std::string& error) {
  // RTLD_NODELETE: Qt's static objects must outlive any C_Finalize.
  void* handle = dlopen("libzarn.so.0", RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  if (handle == nullptr) {
    const char* why = dlerror();
    error = std::string("libzarn.so.0 cannot be loaded: ") + (why != nullptr ? why : "");
    return nullptr;
  }
  auto* library = new ZarnLibrary{};
  const bool ok =
      resolve(handle, "zarn_sign_digest", library->signDigest, error) &&
      resolve(handle, "zarn_fetch_request_id", library->fetchRequestId, error) &&
      resolve(handle, "zarn_kvb_fetch_user_permissions", library->kvbFetchUserPermissions, error) &&
      resolve(handle, "zarn_kvb_fetch_public_key", library->kvbFetchPublicKey, error) &&
      resolve(handle, "zarn_get_identity", library->getIdentity, error) &&
      resolve(handle, "zarn_list_accounts", library->listAccounts, error) &&
      resolve(handle, "zarn_authenticate", library->authenticate, error) &&
      resolve(handle, "zarn_set_call_options", library->setCallOptions, error) &&
      resolve(handle, "zarn_clear_call_options", library->clearCallOptions, error) &&
      resolve(handle, "zarn_free", library->free, error) &&
      resolve(handle, "zarn_last_error", library->lastError, error) &&
      resolve(handle, "zarn_last_error_kind", library->lastErrorKind, error) &&
      resolve(handle, "zarn_code_message", library->codeMessage, error);
  if (!ok) {
    delete library;
    return nullptr;
  }
  return library;
}

}  // namespace

const ZarnLibrary* loadZarnLibrary(std::string& error) {
  std::lock_guard<std::mutex> lock(loadMutex);
  if (loaded == nullptr && loadError.empty()) loaded = load(loadError);
  if (loaded == nullptr) error = loadError;
  return loaded;
}

const ZarnLibrary* loadedZarnLibrary() {
  std::lock_guard<std::mutex> lock(loadMutex);
  return loaded;
}

}  // namespace zarn::catalogue
