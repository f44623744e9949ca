// What every exported function shares: C++ exceptions never leave it, and
// the checks that find the module, token and session of a call.
#pragma once

#include <memory>
#include <new>

#include "module_state.h"
#include "p11.h"

#define ZARN_P11_EXPORT __attribute__((visibility("default")))

namespace zarn::pkcs11 {

template <typename Body>
CK_RV guarded(Body body) noexcept {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    return CKR_HOST_MEMORY;
  } catch (...) {
    return CKR_GENERAL_ERROR;
  }
}

struct SessionCall {
  std::shared_ptr<Module> module;
  std::shared_ptr<Session> session;
  Token* token = nullptr;  // kept alive by module
};

// CKR_CRYPTOKI_NOT_INITIALIZED, CKR_SESSION_HANDLE_INVALID or CKR_OK.
inline CK_RV sessionCall(CK_SESSION_HANDLE handle, SessionCall& call) {
  call.module = Module::current();
  if (!call.module) return CKR_CRYPTOKI_NOT_INITIALIZED;
  call.session = call.module->sessions().get(handle);
  if (!call.session) return CKR_SESSION_HANDLE_INVALID;
  call.token = call.module->token(call.session->slot).get();
  if (call.token == nullptr) return CKR_SESSION_HANDLE_INVALID;
  return CKR_OK;
}

// Blank-padded text of a fixed-size character field, cut at its size.
void padded(CK_UTF8CHAR* field, std::size_t size, const std::string& text);

}  // namespace zarn::pkcs11
