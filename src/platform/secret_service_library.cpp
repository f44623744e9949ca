#include "platform/secret_service_library.h"

#include <dlfcn.h>

#include <map>
#include <mutex>
#include <string>

#include "logging/fork_safe_mutex.h"
#include "logging/log.h"

namespace zarn {

namespace {

constexpr char kLibraryName[] = "libsecret-1.so.0";

struct Attempt {
  SecretServiceLibrary functions;
  bool loaded = false;
  std::string error;
};

ForkSafeMutex g_mutex;
std::string g_name = kLibraryName;
// One attempt per name and process; entries are never removed, so the
// functions handed out stay where they are.
std::map<std::string, Attempt> g_attempts;

template <typename Function>
bool look(void* handle, const char* symbol, Function* out, std::string* error) {
  // POSIX leaves the object-to-function pointer conversion to the system;
  // dlsym() is defined by it.
  *out = reinterpret_cast<Function>(::dlsym(handle, symbol));
  if (*out == nullptr) {
    *error = std::string("it has no function ") + symbol;
    return false;
  }
  return true;
}

Attempt load(const std::string& name) {
  Attempt attempt;
  // RTLD_LOCAL: nothing of GIO or libsecret becomes visible to the host or
  // to shared objects it loads later.
  void* handle = ::dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* reason = ::dlerror();
    attempt.error = reason != nullptr ? reason : "it cannot be loaded";
    return attempt;
  }
  SecretServiceLibrary& f = attempt.functions;
  // GLib, GObject and GIO functions are found through libsecret's own
  // dependencies.
  attempt.loaded =
      look(handle, "secret_schema_new", &f.schemaNew, &attempt.error) &&
      look(handle, "secret_value_new", &f.valueNew, &attempt.error) &&
      look(handle, "secret_value_get", &f.valueGet, &attempt.error) &&
      look(handle, "secret_value_unref", &f.valueUnref, &attempt.error) &&
      look(handle, "secret_password_store_binary_sync", &f.storeBinarySync, &attempt.error) &&
      look(handle, "secret_password_lookup_binary_sync", &f.lookupBinarySync, &attempt.error) &&
      look(handle, "secret_password_clear_sync", &f.clearSync, &attempt.error) &&
      look(handle, "g_error_free", &f.errorFree, &attempt.error) &&
      look(handle, "g_clear_error", &f.clearError, &attempt.error) &&
      look(handle, "g_variant_new", &f.variantNew, &attempt.error) &&
      look(handle, "g_variant_unref", &f.variantUnref, &attempt.error) &&
      look(handle, "g_object_unref", &f.objectUnref, &attempt.error) &&
      look(handle, "g_bus_get_sync", &f.busGetSync, &attempt.error) &&
      look(handle, "g_dbus_connection_call_sync", &f.connectionCallSync, &attempt.error);
  // A copy without every function is not used, but stays loaded: one of its
  // constructors may have registered types already.
  return attempt;
}

}  // namespace

const char* secretServiceLibraryName() { return kLibraryName; }

const SecretServiceLibrary* secretServiceLibrary() {
  std::string name;
  std::string error;
  {
    std::lock_guard<ForkSafeMutex> lock(g_mutex);
    name = g_name;
    auto it = g_attempts.find(name);
    if (it == g_attempts.end()) {
      it = g_attempts.emplace(name, load(name)).first;
    }
    if (it->second.loaded) {
      return &it->second.functions;
    }
    error = it->second.error;
  }
  ZLOG_WARN() << "The Secret Service library" << QString::fromStdString(name)
              << "could not be loaded:" << QString::fromStdString(error)
              << "- no Secret Service is used";
  return nullptr;
}

void setSecretServiceLibraryNameForTesting(const char* soname) {
  std::lock_guard<ForkSafeMutex> lock(g_mutex);
  g_name = soname != nullptr ? soname : kLibraryName;
}

}  // namespace zarn
