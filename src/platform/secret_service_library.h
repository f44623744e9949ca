// libsecret, loaded with dlopen() the first time a call needs the Secret
// Service rather than by the dynamic linker at process start. Linked
// directly, it brings GIO, GObject and six more shared objects into every
// process that loads the library, whose mapping and relocation cost each
// process start about 4 ms, although most calls never touch a persisted
// password. The functions come from the one loaded copy and stay valid for
// the life of the process (the copy is never unloaded: GObject types cannot
// be).
//
// A system without libsecret is served like one without a Secret Service.
#pragma once

#include <libsecret/secret.h>

#include <QString>

namespace zarn {

// The functions the Secret Service backend uses, named after what they are
// in libsecret, GLib, GObject and GIO.
struct SecretServiceLibrary {
  decltype(&::secret_schema_new) schemaNew = nullptr;
  decltype(&::secret_value_new) valueNew = nullptr;
  decltype(&::secret_value_get) valueGet = nullptr;
  decltype(&::secret_value_unref) valueUnref = nullptr;
  decltype(&::secret_password_store_binary_sync) storeBinarySync = nullptr;
  decltype(&::secret_password_lookup_binary_sync) lookupBinarySync = nullptr;
  decltype(&::secret_password_clear_sync) clearSync = nullptr;
  decltype(&::g_error_free) errorFree = nullptr;
  decltype(&::g_clear_error) clearError = nullptr;
  decltype(&::g_variant_new) variantNew = nullptr;
  decltype(&::g_variant_unref) variantUnref = nullptr;
  decltype(&::g_object_unref) objectUnref = nullptr;
  decltype(&::g_bus_get_sync) busGetSync = nullptr;
  decltype(&::g_dbus_connection_call_sync) connectionCallSync = nullptr;
};

// The shared object looked for, "libsecret-1.so.0".
const char* secretServiceLibraryName();

// The process's copy, loaded on the first use; null when the shared object
// or one of its functions cannot be loaded. Each time it is null the call's
// log gets a warning that says why and that no Secret Service is used.
const SecretServiceLibrary* secretServiceLibrary();

// Tests only: loads `soname` from now on instead (nullptr: the real name).
void setSecretServiceLibraryNameForTesting(const char* soname);

}  // namespace zarn
