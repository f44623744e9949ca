/*
 * Turns a return code into fixed English text by searching a constant table from the top. Codes
 * without an entry get a general text, so the result is never null. The strings are literals:
 * callers may keep the pointer, must not free it, and can ask from several threads at once.
 */
#include "return_messages.h"

namespace zarn::cli {

namespace {

// One row of the table. The code is unsigned because the values from 0xFFFF0001 up do not fit a
// signed 32-bit int; a caller holding -65535 reaches 0xFFFF0001 through the conversion.
struct CodeMessage {
  std::uint32_t code;
  const char* message;
};

// The same texts the library writes in its final log line, so that an error
// on the terminal can be matched with the log file word for word.
constexpr CodeMessage kMessages[] = {
    {0x00000000, "OK"},
    {0x00000001, "OK, signing was asynchronous"},
    {0x00000002, "OK, signing was synchronous"},
    {0x00010001, "Signing failed"},
    {0x00010002, "Operation failed as a result of invalid input"},
    {0x00010003, "Allocated buffer for signed content is too small"},
    {0x00010004, "Signing service can't link SPID + KeyID combination to valid signing key"},
    {0x00010005, "Signing failed as a result of invalid SPID"},
    {0x00010006, "Cannot read client configuration file"},
    {0x00010007, "Invalid client configuration file"},
    {0x00010008, "Component count in VRL size field is invalid/not supported"},
    {0x00010009, "Input data doesn't conform to access control list definition"},
    {0x00010010, "The sum of SW component lengths is not equal to the length of the payload"},
    {0x00010011, "The input data pointer is NULL"},
    {0x00010012, "Signature verification failed"},
    {0x00010013, "Sign operation not found on the server"},
    {0x00020001, "Client is not authorized to sign data"},
    {0x00020002, "Client certificate contains an invalid WWID"},
    {0x00020003, "Client certificate is not valid"},
    {0x00020004, "Accounts storage is corrupted"},
    {0x00020005, "User name was not found in the local account container"},
    {0x00020006, "User name was already taken in the local account container"},
    {0x00020007, "Account must be a generic system account to persist the password"},
    {0x00030000, "Communication problem"},
    {0x00030001, "Connection timed out"},
    {0x00030002, "Server response had invalid format"},
    {0x00030003, "Authentication needed"},
    {0x00030004, "No user identity provided"},
    {0x00030005, "No server certificate or ca found"},
    {0x00040001, "Signing request was denied in screening"},
    {0x00050001, "Public key fetch failed as a result of invalid input"},
    {0x00050002, "SPID + KeyID combination is unknown"},
    {0x00050003, "Public key was not found"},
    {0x00060001, "Cannot map given SPID to any project on the server"},
    {0x00060002, "Server has multiple projects with the given SPID"},
    {0x00070001, "Invalid configuration file"},
    {0xFFFF0001, "Signing service has not been properly initialized"},
    {0xFFFF0002, "The requested functionality has not been yet implemented"},
    {0xFFFF0003, "Internal error in signing library. See log for details."},
    {0xFFFF0004, "I/O argument did not pass validation"},
};

}  // namespace

// A linear search, since the codes have gaps and cannot serve as an index: 0x00010009 is followed
// by 0x00010010. The first match wins, so a second row with the same code would never be used.
// 0x00010014 has no row and gives the general text. Three codes, 0 to 2, read as OK, so a nonzero
// code alone does not mean failure.
const char* returnCodeMessage(std::uint32_t code) {
  for (const CodeMessage& entry : kMessages) {
    if (entry.code == code) {
      return entry.message;
    }
  }
  return "General signing error";
}

}  // namespace zarn::cli
