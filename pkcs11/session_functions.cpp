// Sessions and the login. C_CloseSession and C_CloseAllSessions release
// memory only: they may be called from a host's exit handlers, after
// OpenSSL and Qt are gone.
#include <string>

#include "entry.h"

using namespace zarn::pkcs11;

namespace {

// The login belongs to the token, so one C_Login changes the state reported for its other sessions
// too. Only the read-write half comes from the session's own flags.
CK_STATE stateOf(const Session& session, const Token& token) {
  const bool rw = (session.flags & CKF_RW_SESSION) != 0;
  if (token.loggedIn()) return rw ? CKS_RW_USER_FUNCTIONS : CKS_RO_USER_FUNCTIONS;
  return rw ? CKS_RW_PUBLIC_SESSION : CKS_RO_PUBLIC_SESSION;
}

}  // namespace

extern "C" {

ZARN_P11_EXPORT CK_RV C_OpenSession(CK_SLOT_ID slot, CK_FLAGS flags, CK_VOID_PTR /*application*/,
                                    CK_NOTIFY /*notify*/, CK_SESSION_HANDLE_PTR session) {
  return guarded([&] {
    const auto module = Module::current();
    if (!module) return CKR_CRYPTOKI_NOT_INITIALIZED;
    if (!module->validSlot(slot)) return CKR_SLOT_ID_INVALID;
    if (session == nullptr) return CKR_ARGUMENTS_BAD;
    // PKCS#11 requires this flag on every open, so flags of 0 or of CKF_RW_SESSION alone are
    // refused before a session is made.
    if ((flags & CKF_SERIAL_SESSION) == 0) return CKR_SESSION_PARALLEL_NOT_SUPPORTED;
    if (!module->token(slot)) return CKR_TOKEN_NOT_PRESENT;
    *session = module->sessions().open(slot, flags);
    return CKR_OK;
  });
}

ZARN_P11_EXPORT CK_RV C_CloseSession(CK_SESSION_HANDLE session) {
  return guarded([&] {
    const auto module = Module::current();
    if (!module) return CKR_CRYPTOKI_NOT_INITIALIZED;
    // Fetched before the close because the slot is needed afterwards, when the table no longer
    // knows the handle. The pointer also keeps the session alive until this call returns.
    const auto closing = module->sessions().get(session);
    // Two threads may both get the session here, but close() returns true to one of them; the
    // other reports an invalid handle.
    if (!closing || !module->sessions().close(session)) return CKR_SESSION_HANDLE_INVALID;
    const auto token = module->token(closing->slot);
    // The closed session is no longer counted. With two open, the first close leaves a count of 1
    // and the login stays; the second leaves 0 and ends it.
    if (token && module->sessions().count(closing->slot) == 0) token->endLogin();
    return CKR_OK;
  });
}

ZARN_P11_EXPORT CK_RV C_CloseAllSessions(CK_SLOT_ID slot) {
  return guarded([&] {
    const auto module = Module::current();
    if (!module) return CKR_CRYPTOKI_NOT_INITIALIZED;
    if (!module->validSlot(slot)) return CKR_SLOT_ID_INVALID;
    module->sessions().closeAll(slot);
    // Ends the login even if the slot had no open session.
    if (const auto token = module->token(slot)) token->endLogin();
    return CKR_OK;
  });
}

ZARN_P11_EXPORT CK_RV C_GetSessionInfo(CK_SESSION_HANDLE session, CK_SESSION_INFO_PTR info) {
  return guarded([&] {
    SessionCall call;
    const CK_RV rv = sessionCall(session, call);
    if (rv != CKR_OK) return rv;
    if (info == nullptr) return CKR_ARGUMENTS_BAD;
    info->slotID = call.session->slot;
    info->state = stateOf(*call.session, *call.token);
    info->flags = call.session->flags;
    info->ulDeviceError = 0;
    return CKR_OK;
  });
}

ZARN_P11_EXPORT CK_RV C_Login(CK_SESSION_HANDLE session, CK_USER_TYPE userType, CK_UTF8CHAR_PTR pin,
                              CK_ULONG pinLength) {
  return guarded([&] {
    SessionCall call;
    const CK_RV rv = sessionCall(session, call);
    if (rv != CKR_OK) return rv;
    if (pin == nullptr && pinLength != 0) return CKR_ARGUMENTS_BAD;
    // The PIN comes with a length and need not end in a zero byte, so the length bounds the copy.
    // A null PIN of length 0 becomes an empty string, which Token::logIn takes as no PIN given.
    std::string text =
        pin == nullptr ? std::string() : std::string(reinterpret_cast<const char*>(pin), pinLength);
    return call.token->logIn(userType, std::move(text));
  });
}

ZARN_P11_EXPORT CK_RV C_Logout(CK_SESSION_HANDLE session) {
  return guarded([&] {
    SessionCall call;
    const CK_RV rv = sessionCall(session, call);
    if (rv != CKR_OK) return rv;
    return call.token->logOut();
  });
}

}  // extern "C"
