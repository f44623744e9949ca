// The return codes that the C header spells out are the library's own.
#include <gtest/gtest.h>

#include "core/return_code.h"
#include "zarn.h"

namespace zarn {
namespace {

// The header's side is unsigned and the library's side is cast to match, so a code with the top
// bit set, such as 0xFFFF0004, is compared by its bits and not by its sign.
struct CodePair {
  unsigned header;
  ReturnCode library;
};

// The numbers are written down twice, once for C callers and once in the library's enumeration,
// and this test notices when they drift apart. A new code is covered once it has a row here.
TEST(CHeaderCodes, AreTheLibrarysCodes) {
  const CodePair pairs[] = {
      {ZARN_CODE_OK, Ok},
      {ZARN_CODE_SIGNED_ASYNCHRONOUSLY, SignedAsynchronously},
      {ZARN_CODE_SIGNED_SYNCHRONOUSLY, SignedSynchronously},
      {ZARN_CODE_SIGNING_FAILED, SigningFailed},
      {ZARN_CODE_INVALID_INPUT, InvalidInput},
      {ZARN_CODE_NULL_DATA_POINTER, NullDataPointer},
      {ZARN_CODE_SIGNATURE_VERIFICATION_FAILED, SignatureVerificationFailed},
      {ZARN_CODE_SIGN_OPERATION_NOT_FOUND, SignOperationNotFound},
      {ZARN_CODE_ACCOUNT_ERROR, AccountError},
      {ZARN_CODE_ACCOUNT_STORAGE_CORRUPTED, AccountStorageCorrupted},
      {ZARN_CODE_USER_NOT_FOUND, UserNotFound},
      {ZARN_CODE_USER_ALREADY_EXISTS, UserAlreadyExists},
      {ZARN_CODE_NOT_GENERIC_ACCOUNT, NotGenericAccount},
      {ZARN_CODE_COMMUNICATION_ERROR, CommunicationError},
      {ZARN_CODE_INVALID_SERVER_RESPONSE, InvalidServerResponse},
      {ZARN_CODE_AUTHENTICATION_NEEDED, AuthenticationNeeded},
      {ZARN_CODE_NO_SERVER_CERTIFICATE, NoServerCertificate},
      {ZARN_CODE_PUBLIC_KEY_ERROR, PublicKeyError},
      {ZARN_CODE_PUBLIC_KEY_NOT_FOUND, PublicKeyNotFound},
      {ZARN_CODE_SPID_NOT_MAPPED, SpidNotMapped},
      {ZARN_CODE_MULTIPLE_PROJECTS_FOR_SPID, MultipleProjectsForSpid},
      {ZARN_CODE_INVALID_CONFIGURATION, InvalidConfiguration},
      {ZARN_CODE_GENERAL_ERROR, GeneralError},
      {ZARN_CODE_NOT_INITIALIZED, NotInitialized},
      {ZARN_CODE_NOT_IMPLEMENTED, NotImplemented},
      {ZARN_CODE_INTERNAL_ERROR, InternalError},
      {ZARN_CODE_VALIDATION_FAILED, ValidationFailed},
      {ZARN_CODE_ALLOCATION_FAILED, AllocationFailed},
  };
  // EXPECT lets the loop go on after a mismatch, so one run names each code that differs, in
  // hexadecimal.
  for (const CodePair& pair : pairs) {
    EXPECT_EQ(pair.header, static_cast<unsigned>(pair.library)) << std::hex << pair.header;
  }
}

// One code for each of the four statuses. SignedSynchronously shows that a success code other than
// Ok still counts as OK, while SignedAsynchronously, also no failure, must be told apart as
// pending.
TEST(CHeaderCodes, StatusesAreTheLibrarysStatuses) {
  EXPECT_EQ(ZARN_STATUS_OK, statusForCode(SignedSynchronously));
  EXPECT_EQ(ZARN_STATUS_FAILED, statusForCode(InvalidInput));
  EXPECT_EQ(ZARN_STATUS_PENDING, statusForCode(SignedAsynchronously));
  EXPECT_EQ(ZARN_STATUS_AUTHENTICATION_NEEDED, statusForCode(AuthenticationNeeded));
}

}  // namespace
}  // namespace zarn
