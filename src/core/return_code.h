// Outcome codes of every internal operation and their mapping to the status
// that exported functions return.
#pragma once

#include <cstdint>

namespace zarn {

// High 16 bits a category, low 16 bits the case; 0 is success. Codes marked
// "reserved" are part of the frozen table but no operation produces them.
enum ReturnCode : std::uint32_t {
  Ok = 0x00000000,
  SignedAsynchronously = 0x00000001,
  SignedSynchronously = 0x00000002,

  SigningFailed = 0x00010001,
  InvalidInput = 0x00010002,
  SignedContentBufferTooSmall = 0x00010003,  // reserved
  SpidKeyIdNotLinked = 0x00010004,           // reserved
  InvalidSpid = 0x00010005,                  // reserved
  CannotReadClientConfig = 0x00010006,       // reserved
  InvalidClientConfig = 0x00010007,          // reserved
  InvalidVrlComponentCount = 0x00010008,     // reserved
  AccessControlListMismatch = 0x00010009,    // reserved
  ComponentLengthMismatch = 0x00010010,      // reserved
  NullDataPointer = 0x00010011,
  SignatureVerificationFailed = 0x00010012,
  SignOperationNotFound = 0x00010013,

  AccountError = 0x00020000,
  NotAuthorizedToSign = 0x00020001,       // reserved
  InvalidWwid = 0x00020002,               // reserved
  InvalidClientCertificate = 0x00020003,  // reserved
  AccountStorageCorrupted = 0x00020004,
  UserNotFound = 0x00020005,
  UserAlreadyExists = 0x00020006,
  NotGenericAccount = 0x00020007,

  CommunicationError = 0x00030000,
  ConnectionTimedOut = 0x00030001,  // reserved
  InvalidServerResponse = 0x00030002,
  AuthenticationNeeded = 0x00030003,
  NoUserIdentity = 0x00030004,  // reserved
  NoServerCertificate = 0x00030005,

  DeniedInScreening = 0x00040001,  // reserved

  PublicKeyError = 0x00050000,
  PublicKeyInvalidInput = 0x00050001,  // reserved
  SpidKeyIdUnknown = 0x00050002,       // reserved
  PublicKeyNotFound = 0x00050003,

  SpidNotMapped = 0x00060001,
  MultipleProjectsForSpid = 0x00060002,

  InvalidConfiguration = 0x00070001,

  GeneralError = 0xFFFF0000,
  NotInitialized = 0xFFFF0001,
  NotImplemented = 0xFFFF0002,
  InternalError = 0xFFFF0003,
  ValidationFailed = 0xFFFF0004,
  AllocationFailed = 0xFFFF0005,
};

// The small status that every exported function returns.
enum LibraryStatus : int {
  StatusSuccess = 0,
  StatusFailure = 1,
  StatusAsynchronous = 2,
  StatusAuthenticationNeeded = 3,
};

// The message of a code; "General signing error" for codes without one.
const char* returnCodeMessage(ReturnCode code);

LibraryStatus statusForCode(ReturnCode code);

// Stores the code in the caller's word (when there is one), ends the call's
// error record (call_error.h), writes the final log line of the call and
// returns the status. Every exported call ends here.
int finishCall(int* codeWord, ReturnCode code);

}  // namespace zarn

// Passes a failure upward unchanged.
#define ZARN_RETURN_IF_FAILED(expr)             \
  do {                                          \
    const ::zarn::ReturnCode zarn_rc_ = (expr); \
    if (zarn_rc_ != ::zarn::ReturnCode::Ok) {   \
      return zarn_rc_;                          \
    }                                           \
  } while (false)
