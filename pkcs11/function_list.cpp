// The function list that C_GetFunctionList hands out. Getting it starts
// nothing: no configuration is read and no server is asked before
// C_Initialize.
#include "entry.h"

using namespace zarn::pkcs11;

namespace {

// The entries are matched to the members of CK_FUNCTION_LIST by position, so their order must stay
// that of the PKCS#11 header. The compiler catches a swap only where the signatures differ:
// C_Encrypt and C_Decrypt take the same parameters, so exchanging them would build and send hosts
// to the wrong function. An entry left off the end would become a null pointer, which a host may
// call without testing. The version in front tells the host which layout to expect. The table is
// not const because CK_FUNCTION_LIST_PTR points to a non-const structure.
CK_FUNCTION_LIST functionList = {{CRYPTOKI_VERSION_MAJOR, CRYPTOKI_VERSION_MINOR},
                                 &C_Initialize,
                                 &C_Finalize,
                                 &C_GetInfo,
                                 &C_GetFunctionList,
                                 &C_GetSlotList,
                                 &C_GetSlotInfo,
                                 &C_GetTokenInfo,
                                 &C_GetMechanismList,
                                 &C_GetMechanismInfo,
                                 &C_InitToken,
                                 &C_InitPIN,
                                 &C_SetPIN,
                                 &C_OpenSession,
                                 &C_CloseSession,
                                 &C_CloseAllSessions,
                                 &C_GetSessionInfo,
                                 &C_GetOperationState,
                                 &C_SetOperationState,
                                 &C_Login,
                                 &C_Logout,
                                 &C_CreateObject,
                                 &C_CopyObject,
                                 &C_DestroyObject,
                                 &C_GetObjectSize,
                                 &C_GetAttributeValue,
                                 &C_SetAttributeValue,
                                 &C_FindObjectsInit,
                                 &C_FindObjects,
                                 &C_FindObjectsFinal,
                                 &C_EncryptInit,
                                 &C_Encrypt,
                                 &C_EncryptUpdate,
                                 &C_EncryptFinal,
                                 &C_DecryptInit,
                                 &C_Decrypt,
                                 &C_DecryptUpdate,
                                 &C_DecryptFinal,
                                 &C_DigestInit,
                                 &C_Digest,
                                 &C_DigestUpdate,
                                 &C_DigestKey,
                                 &C_DigestFinal,
                                 &C_SignInit,
                                 &C_Sign,
                                 &C_SignUpdate,
                                 &C_SignFinal,
                                 &C_SignRecoverInit,
                                 &C_SignRecover,
                                 &C_VerifyInit,
                                 &C_Verify,
                                 &C_VerifyUpdate,
                                 &C_VerifyFinal,
                                 &C_VerifyRecoverInit,
                                 &C_VerifyRecover,
                                 &C_DigestEncryptUpdate,
                                 &C_DecryptDigestUpdate,
                                 &C_SignEncryptUpdate,
                                 &C_DecryptVerifyUpdate,
                                 &C_GenerateKey,
                                 &C_GenerateKeyPair,
                                 &C_WrapKey,
                                 &C_UnwrapKey,
                                 &C_DeriveKey,
                                 &C_SeedRandom,
                                 &C_GenerateRandom,
                                 &C_GetFunctionStatus,
                                 &C_CancelFunction,
                                 &C_WaitForSlotEvent};

}  // namespace

extern "C" {

// Hosts usually look up this symbol by name and reach the other functions through the table. It
// has to work before C_Initialize, so unlike the other entry points it does not ask for
// Module::current. It also needs no guarded wrapper, because nothing in it can throw.
ZARN_P11_EXPORT CK_RV C_GetFunctionList(CK_FUNCTION_LIST_PTR_PTR list) {
  // A null destination is the only error. Otherwise each call gives the same address of static
  // storage, which the caller must not free and which stays valid only while the module is loaded.
  if (list == nullptr) return CKR_ARGUMENTS_BAD;
  *list = &functionList;
  return CKR_OK;
}

}  // extern "C"
