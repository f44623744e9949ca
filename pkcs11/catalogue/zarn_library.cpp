/*
 * Opens libzarn on demand, fills one table of function pointers and hands out that same table from
 * then on. loadZarnLibrary runs load under the mutex, and load tries the plain name before
 * openFromOwnSearchPath. The outcome is kept in loaded or loadError, which loadedZarnLibrary and
 * later loadZarnLibrary calls rely on.
 */
#include "zarn_library.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstddef>
#include <mutex>
#include <vector>

namespace zarn::catalogue {

namespace {

std::mutex loadMutex;
// In the object's own storage, not on the heap: a host may unload the
// module and load it again (libzarn itself stays).
ZarnLibrary functions;
// Set only after every symbol has resolved. A failed load can leave the table partly filled, so
// reach it through this pointer.
const ZarnLibrary* loaded = nullptr;
std::string loadError;

template <typename Pointer>
bool resolve(void* handle, const char* name, Pointer& pointer, std::string& error) {
  pointer = reinterpret_cast<Pointer>(dlsym(handle, name));
  if (pointer == nullptr) error = std::string("libzarn.so.0 has no ") + name;
  return pointer != nullptr;
}

// RTLD_NOW makes unresolved functions fail at dlopen instead of at a later call; RTLD_LOCAL keeps
// the library's symbols from serving objects loaded afterwards.
constexpr int kOpenFlags = RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE;

// The library by name through this object's own search path (its RUNPATH,
// LD_LIBRARY_PATH), for when dlopen does not search from here: a sanitizer
// runtime that intercepts dlopen makes itself the caller.
void* openFromOwnSearchPath() {
  Dl_info self{};
  if (dladdr(reinterpret_cast<void*>(&loadZarnLibrary), &self) == 0 || self.dli_fname == nullptr)
    return nullptr;
  // RTLD_NOLOAD gives a handle only if the object is already loaded. It still counts as a
  // reference, hence the dlclose below.
  void* own = dlopen(self.dli_fname, RTLD_NOW | RTLD_NOLOAD);
  if (own == nullptr) return nullptr;
  void* found = nullptr;
  Dl_serinfo size{};
  if (dlinfo(own, RTLD_DI_SERINFOSIZE, &size) == 0 && size.dls_size >= sizeof(Dl_serinfo)) {
    // Whole max_align_t units give the alignment Dl_serinfo needs, and the extra one covers the
    // remainder: with 32-byte units, 100 bytes become 100 / 32 + 1 = 4 units.
    std::vector<std::max_align_t> storage(size.dls_size / sizeof(std::max_align_t) + 1);
    // The size and count from the first dlinfo call must be in the buffer before the second call
    // fills it.
    auto* paths = reinterpret_cast<Dl_serinfo*>(storage.data());
    *paths = size;
    if (dlinfo(own, RTLD_DI_SERINFO, paths) == 0) {
      for (unsigned i = 0; i < paths->dls_cnt && found == nullptr; ++i) {
        const std::string candidate = std::string(paths->dls_serpath[i].dls_name) + "/libzarn.so.0";
        if (access(candidate.c_str(), R_OK) == 0) found = dlopen(candidate.c_str(), kOpenFlags);
      }
    }
  }
  dlclose(own);
  return found;
}

const ZarnLibrary* load(std::string& error) {
  // RTLD_NODELETE: Qt's static objects must outlive any C_Finalize.
  void* handle = dlopen("libzarn.so.0", kOpenFlags);
  if (handle == nullptr) handle = openFromOwnSearchPath();
  if (handle == nullptr) {
    const char* why = dlerror();
    error = std::string("libzarn.so.0 cannot be loaded: ") + (why != nullptr ? why : "");
    return nullptr;
  }
  ZarnLibrary* library = &functions;
  // The chain stops at the first missing symbol, so the error names that one.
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
      resolve(handle, "zarn_code_message", library->codeMessage, error) &&
      resolve(handle, "zarn_parse_ini", library->parseIni, error);
  if (!ok) {
    return nullptr;
  }
  return library;
}

}  // namespace

const ZarnLibrary* loadZarnLibrary(std::string& error) {
  std::lock_guard<std::mutex> lock(loadMutex);
  // A failure is final for this loaded copy of the module: load leaves a non-empty text, so later
  // calls return it without trying again.
  if (loaded == nullptr && loadError.empty()) loaded = load(loadError);
  if (loaded == nullptr) error = loadError;
  return loaded;
}

const ZarnLibrary* loadedZarnLibrary() {
  std::lock_guard<std::mutex> lock(loadMutex);
  return loaded;
}

}  // namespace zarn::catalogue
