// Every function of the interface that this token does not offer: it has
// no objects to create or change, no PIN to set, and it only signs.
#include "entry.h"

using namespace zarn::pkcs11;

namespace {

// The common answer of the functions below. The module is tested first, so a host that skipped
// C_Initialize learns that instead. No argument is examined: a bad handle or null pointer gets the
// same answer, and output parameters stay unwritten.
CK_RV notSupported() {
  return Module::current() ? CKR_FUNCTION_NOT_SUPPORTED : CKR_CRYPTOKI_NOT_INITIALIZED;
}

}  // namespace

extern "C" {

// Returns at once even if the flags ask to wait, so a host cannot use it to block until a slot
// changes.
ZARN_P11_EXPORT CK_RV C_WaitForSlotEvent(CK_FLAGS, CK_SLOT_ID_PTR, CK_VOID_PTR) {
  return notSupported();
}

ZARN_P11_EXPORT CK_RV C_InitToken(CK_SLOT_ID, CK_BYTE_PTR, CK_ULONG, CK_BYTE_PTR) {
  return notSupported();
}

ZARN_P11_EXPORT CK_RV C_InitPIN(CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG) { return notSupported(); }

// The PIN is the account's password, which this interface does not change. Neither the old nor the
// new one is read.
ZARN_P11_EXPORT CK_RV C_SetPIN(CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG, CK_BYTE_PTR, CK_ULONG) {
  return notSupported();
}

// The length is not written either, so a size query with a null buffer also fails. An operation in
// progress cannot be moved to another session.
ZARN_P11_EXPORT CK_RV C_GetOperationState(CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG_PTR) {
  return notSupported();
}

ZARN_P11_EXPORT CK_RV C_SetOperationState(CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG,
                                          CK_OBJECT_HANDLE, CK_OBJECT_HANDLE) {
  return notSupported();
}

// Applies to session objects as well as token objects; the objects a search finds come from the
// catalogue's keys alone.
ZARN_P11_EXPORT CK_RV C_CreateObject(CK_SESSION_HANDLE, CK_ATTRIBUTE_PTR, CK_ULONG,
                                     CK_OBJECT_HANDLE_PTR) {
  return notSupported();
}

ZARN_P11_EXPORT CK_RV C_CopyObject(CK_SESSION_HANDLE, CK_OBJECT_HANDLE, CK_ATTRIBUTE_PTR, CK_ULONG,
                                   CK_OBJECT_HANDLE_PTR) {
  return notSupported();
}

// Token handles are positions in a list that only grows. Removing an entry would shift the handles
// after it, so support for this would need another numbering.
ZARN_P11_EXPORT CK_RV C_DestroyObject(CK_SESSION_HANDLE, CK_OBJECT_HANDLE) {
  return notSupported();
}

ZARN_P11_EXPORT CK_RV C_GetObjectSize(CK_SESSION_HANDLE, CK_OBJECT_HANDLE, CK_ULONG_PTR) {
  return notSupported();
}

// Object entries are shared between threads as const and read without a lock of their own;
// changing attributes in place would break that.
ZARN_P11_EXPORT CK_RV C_SetAttributeValue(CK_SESSION_HANDLE, CK_OBJECT_HANDLE, CK_ATTRIBUTE_PTR,
                                          CK_ULONG) {
  return notSupported();
}

// Refused at the start, so no encryption can become active. A session has no state for one, and
// the three calls below give the same answer.
ZARN_P11_EXPORT CK_RV C_EncryptInit(CK_SESSION_HANDLE, CK_MECHANISM_PTR, CK_OBJECT_HANDLE) {
  return notSupported();
}

ZARN_P11_EXPORT CK_RV C_Encrypt(CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG, CK_BYTE_PTR,
                                CK_ULONG_PTR) {
  return notSupported();
}

ZARN_P11_EXPORT CK_RV C_EncryptUpdate(CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG, CK_BYTE_PTR,
                                      CK_ULONG_PTR) {
  return notSupported();
}

ZARN_P11_EXPORT CK_RV C_EncryptFinal(CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG_PTR) {
  return notSupported();
}

// As with encryption, no operation is recorded, so the calls that would continue it have nothing
// to work on.
ZARN_P11_EXPORT CK_RV C_DecryptInit(CK_SESSION_HANDLE, CK_MECHANISM_PTR, CK_OBJECT_HANDLE) {
  return notSupported();
}

ZARN_P11_EXPORT CK_RV C_Decrypt(CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG, CK_BYTE_PTR,
                                CK_ULONG_PTR) {
  return notSupported();
}

ZARN_P11_EXPORT CK_RV C_DecryptUpdate(CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG, CK_BYTE_PTR,
                                      CK_ULONG_PTR) {
  return notSupported();
}

ZARN_P11_EXPORT CK_RV C_DecryptFinal(CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG_PTR) {
  return notSupported();
}

// A session can hold a digest operation, but a key's value cannot be fed into it.
ZARN_P11_EXPORT CK_RV C_DigestKey(CK_SESSION_HANDLE, CK_OBJECT_HANDLE) { return notSupported(); }

// Leaves session.sign alone, so a signature begun with C_SignInit can still be finished after this
// refusal.
ZARN_P11_EXPORT CK_RV C_SignRecoverInit(CK_SESSION_HANDLE, CK_MECHANISM_PTR, CK_OBJECT_HANDLE) {
  return notSupported();
}

ZARN_P11_EXPORT CK_RV C_SignRecover(CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG, CK_BYTE_PTR,
                                    CK_ULONG_PTR) {
  return notSupported();
}

// Verification with a public key object is left to the host, as no verify state exists in a
// session.
ZARN_P11_EXPORT CK_RV C_VerifyInit(CK_SESSION_HANDLE, CK_MECHANISM_PTR, CK_OBJECT_HANDLE) {
  return notSupported();
}

ZARN_P11_EXPORT CK_RV C_Verify(CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG, CK_BYTE_PTR, CK_ULONG) {
  return notSupported();
}

ZARN_P11_EXPORT CK_RV C_VerifyUpdate(CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG) {
  return notSupported();
}

ZARN_P11_EXPORT CK_RV C_VerifyFinal(CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG) {
  return notSupported();
}

// Gives the same answer as C_VerifyInit and likewise starts nothing.
ZARN_P11_EXPORT CK_RV C_VerifyRecoverInit(CK_SESSION_HANDLE, CK_MECHANISM_PTR, CK_OBJECT_HANDLE) {
  return notSupported();
}

ZARN_P11_EXPORT CK_RV C_VerifyRecover(CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG, CK_BYTE_PTR,
                                      CK_ULONG_PTR) {
  return notSupported();
}

// Does not feed the part to a digest operation that may be active, so that operation goes on as if
// this call had not been made.
ZARN_P11_EXPORT CK_RV C_DigestEncryptUpdate(CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG, CK_BYTE_PTR,
                                            CK_ULONG_PTR) {
  return notSupported();
}

ZARN_P11_EXPORT CK_RV C_DecryptDigestUpdate(CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG, CK_BYTE_PTR,
                                            CK_ULONG_PTR) {
  return notSupported();
}

// The part does not reach the active signature: a later C_SignFinal covers only what C_SignUpdate
// was given.
ZARN_P11_EXPORT CK_RV C_SignEncryptUpdate(CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG, CK_BYTE_PTR,
                                          CK_ULONG_PTR) {
  return notSupported();
}

ZARN_P11_EXPORT CK_RV C_DecryptVerifyUpdate(CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG, CK_BYTE_PTR,
                                            CK_ULONG_PTR) {
  return notSupported();
}

// The handle is not written, so the host must check the return value before using it.
ZARN_P11_EXPORT CK_RV C_GenerateKey(CK_SESSION_HANDLE, CK_MECHANISM_PTR, CK_ATTRIBUTE_PTR, CK_ULONG,
                                    CK_OBJECT_HANDLE_PTR) {
  return notSupported();
}

// Neither of the two handles is written, and no key is requested from the service.
ZARN_P11_EXPORT CK_RV C_GenerateKeyPair(CK_SESSION_HANDLE, CK_MECHANISM_PTR, CK_ATTRIBUTE_PTR,
                                        CK_ULONG, CK_ATTRIBUTE_PTR, CK_ULONG, CK_OBJECT_HANDLE_PTR,
                                        CK_OBJECT_HANDLE_PTR) {
  return notSupported();
}

// The length stays unwritten here too, so asking for the wrapped size first gives the host no
// number.
ZARN_P11_EXPORT CK_RV C_WrapKey(CK_SESSION_HANDLE, CK_MECHANISM_PTR, CK_OBJECT_HANDLE,
                                CK_OBJECT_HANDLE, CK_BYTE_PTR, CK_ULONG_PTR) {
  return notSupported();
}

ZARN_P11_EXPORT CK_RV C_UnwrapKey(CK_SESSION_HANDLE, CK_MECHANISM_PTR, CK_OBJECT_HANDLE,
                                  CK_BYTE_PTR, CK_ULONG, CK_ATTRIBUTE_PTR, CK_ULONG,
                                  CK_OBJECT_HANDLE_PTR) {
  return notSupported();
}

// No secret key objects come out of this module, so a key agreement has to be done elsewhere.
ZARN_P11_EXPORT CK_RV C_DeriveKey(CK_SESSION_HANDLE, CK_MECHANISM_PTR, CK_OBJECT_HANDLE,
                                  CK_ATTRIBUTE_PTR, CK_ULONG, CK_OBJECT_HANDLE_PTR) {
  return notSupported();
}

ZARN_P11_EXPORT CK_RV C_SeedRandom(CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG) {
  return notSupported();
}

// The buffer keeps whatever it held before. A host that ignores the return value would take those
// bytes for random ones.
ZARN_P11_EXPORT CK_RV C_GenerateRandom(CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG) {
  return notSupported();
}

// PKCS#11 has a return value of its own for this legacy call, so notSupported() is not used. The
// session handle is not checked.
ZARN_P11_EXPORT CK_RV C_GetFunctionStatus(CK_SESSION_HANDLE) {
  // Functions have never run in parallel with the caller.
  return Module::current() ? CKR_FUNCTION_NOT_PARALLEL : CKR_CRYPTOKI_NOT_INITIALIZED;
}

// Cancels nothing: a signature waiting in another thread runs on to its own end.
ZARN_P11_EXPORT CK_RV C_CancelFunction(CK_SESSION_HANDLE) {
  // Functions have never run in parallel with the caller.
  return Module::current() ? CKR_FUNCTION_NOT_PARALLEL : CKR_CRYPTOKI_NOT_INITIALIZED;
}

}  // extern "C"
