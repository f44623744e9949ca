/*
 * Turns the code an operation ended with into what the caller and the log see. finishCall is the
 * entry point: it looks up the message and the status, lets failureKindFor combine the code with
 * the failure kind noted during the call, closes the call's error record and then logs one final
 * line. The three mappings are pure functions of their arguments and keep no state. A code that
 * none of them names still gets an answer: the general message, StatusFailure and
 * FailureKind::Local.
 */
#include "core/return_code.h"

#include <iterator>

#include "core/failure_kind.h"
#include "logging/call_error.h"
#include "logging/log.h"

namespace zarn {

namespace {

// Pairs one code with its fixed text; the message points to a string literal, so it is never freed
// and stays valid for the life of the process.
struct CodeMessage {
  ReturnCode code;
  const char* message;
};

// Searched from the top by returnCodeMessage, so the order has no meaning as long as each code
// appears once. A new code in return_code.h needs a row here if it is to have a text of its own.
constexpr CodeMessage kMessages[] = {
    {Ok, "OK"},
    {SignedAsynchronously, "OK, signing was asynchronous"},
    {SignedSynchronously, "OK, signing was synchronous"},
    {SigningFailed, "Signing failed"},
    {InvalidInput, "Operation failed as a result of invalid input"},
    {SignedContentBufferTooSmall, "Allocated buffer for signed content is too small"},
    {SpidKeyIdNotLinked,
     "Signing service can't link SPID + KeyID combination to valid signing key"},
    {InvalidSpid, "Signing failed as a result of invalid SPID"},
    {CannotReadClientConfig, "Cannot read client configuration file"},
    {InvalidClientConfig, "Invalid client configuration file"},
    {InvalidVrlComponentCount, "Component count in VRL size field is invalid/not supported"},
    {AccessControlListMismatch, "Input data doesn't conform to access control list definition"},
    {ComponentLengthMismatch,
     "The sum of SW component lengths is not equal to the length of the payload"},
    {NullDataPointer, "The input data pointer is NULL"},
    {SignatureVerificationFailed, "Signature verification failed"},
    {SignOperationNotFound, "Sign operation not found on the server"},
    {NotAuthorizedToSign, "Client is not authorized to sign data"},
    {InvalidWwid, "Client certificate contains an invalid WWID"},
    {InvalidClientCertificate, "Client certificate is not valid"},
    {AccountStorageCorrupted, "Accounts storage is corrupted"},
    {UserNotFound, "User name was not found in the local account container"},
    {UserAlreadyExists, "User name was already taken in the local account container"},
    {NotGenericAccount, "Account must be a generic system account to persist the password"},
    {CommunicationError, "Communication problem"},
    {ConnectionTimedOut, "Connection timed out"},
    {InvalidServerResponse, "Server response had invalid format"},
    {AuthenticationNeeded, "Authentication needed"},
    {NoUserIdentity, "No user identity provided"},
    {NoServerCertificate, "No server certificate or ca found"},
    {DeniedInScreening, "Signing request was denied in screening"},
    {PublicKeyInvalidInput, "Public key fetch failed as a result of invalid input"},
    {SpidKeyIdUnknown, "SPID + KeyID combination is unknown"},
    {PublicKeyNotFound, "Public key was not found"},
    {SpidNotMapped, "Cannot map given SPID to any project on the server"},
    {MultipleProjectsForSpid, "Server has multiple projects with the given SPID"},
    {InvalidConfiguration, "Invalid configuration file"},
    {NotInitialized, "Signing service has not been properly initialized"},
    {NotImplemented, "The requested functionality has not been yet implemented"},
    {InternalError, "Internal error in signing library. See log for details."},
    {ValidationFailed, "I/O argument did not pass validation"},
};

// Also the text for AccountError, PublicKeyError, GeneralError and AllocationFailed, which have no
// row in the table.
constexpr const char* kDefaultMessage = "General signing error";

}  // namespace

const char* returnCodeMessage(ReturnCode code) {
  for (const CodeMessage& entry : kMessages) {
    if (entry.code == code) {
      return entry.message;
    }
  }
  // Reached only after the whole table was searched, so the result is never null and can be logged
  // unchecked.
  return kDefaultMessage;
}

// Both success codes that mean a finished result collapse into StatusSuccess; a caller who must
// tell Ok from SignedSynchronously has to read the code word that finishCall fills.
LibraryStatus statusForCode(ReturnCode code) {
  switch (code) {
    case Ok:
    case SignedSynchronously:
      return StatusSuccess;
    case SignedAsynchronously:
      return StatusAsynchronous;
    case AuthenticationNeeded:
      return StatusAuthenticationNeeded;
    default:
      return StatusFailure;
  }
}

// Only the two connection codes look at the noted kind; for the others the code alone decides,
// whatever was noted earlier in the call.
FailureKind failureKindFor(ReturnCode code, FailureKind noted) {
  switch (code) {
    case Ok:
    case SignedSynchronously:
    case SignedAsynchronously:
      return FailureKind::None;
    case AuthenticationNeeded:
      return FailureKind::Authentication;
    case CommunicationError:
    case ConnectionTimedOut:
      // Set where the request failed; a failure before anything was sent
      // (an unusable URL) notes Local.
      return noted == FailureKind::None ? FailureKind::Transient : noted;
    // What the server answered in a reply that was understood.
    case SigningFailed:
    case SignOperationNotFound:
    case NotAuthorizedToSign:
    case NotGenericAccount:
    case PublicKeyNotFound:
    case SpidNotMapped:
    case MultipleProjectsForSpid:
    case DeniedInScreening:
      return FailureKind::Refused;
    // Includes InvalidServerResponse and SignatureVerificationFailed: a reply did arrive, but it
    // does not count as a refusal.
    default:
      return FailureKind::Local;
  }
}

int finishCall(int* codeWord, ReturnCode code) {
  // The word is optional. Codes with the top bit set turn negative in a 32-bit int: InternalError,
  // 0xFFFF0003, is stored as -65533, so callers should compare against the converted value.
  if (codeWord != nullptr) {
    *codeWord = static_cast<int>(code);
  }
  const char* message = returnCodeMessage(code);
  const LibraryStatus status = statusForCode(code);
  // Before the final line, which is not the cause of anything.
  log::endCallError(status != StatusSuccess && status != StatusAsynchronous, message,
                    failureKindFor(code, log::notedFailureKind()));
  switch (code) {
    case Ok:
    case SignedSynchronously:
    case SignedAsynchronously:
      ZLOG_INFO() << "Library execution finished successfully. Returning value:" << message;
      break;
    // Logged as information rather than as an error, although the error record above counts this
    // code as a failure.
    case AuthenticationNeeded:
      ZLOG_INFO() << "Library execution finished with failures:" << message;
      break;
    default:
      ZLOG_ERROR() << "Library execution finished with failures. Returning value:" << message;
      break;
  }
  return status;
}

}  // namespace zarn
