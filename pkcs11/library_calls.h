// The module's calls into libzarn, through its C interface (zarn.h) only,
// and what their outcome means for a PKCS#11 caller.
#pragma once

#include <cstdint>
#include <string>

#include "bytes.h"
#include "mechanisms.h"
#include "p11.h"

namespace zarn::pkcs11 {

struct CallOutcome {
  int status = 1;  // ZARN_STATUS_*
  std::uint32_t code = 0;
  std::string cause;  // zarn_last_error() of the call, "" after a success
  std::string text;   // the text output, when the call has one and set it

  bool succeeded() const { return status == 0; }
  bool pending() const { return status == 2; }
  // "0x00030000 Communication problem: <cause>", for log lines.
  std::string description() const;
};

CallOutcome signDigest(const std::string& config, const std::string& guid, Padding padding,
                       const HashAlgorithm& hash, const Bytes& digest, const std::string& fileName);
CallOutcome fetchRequest(const std::string& config, const std::string& requestId);
CallOutcome fetchKvbPermissions(const std::string& config);
CallOutcome fetchPublicKeyDer(const std::string& config, const std::string& spid,
                              std::uint32_t keyId, Bytes& der);
CallOutcome fetchIdentity(const std::string& config);
CallOutcome listAccounts();
// The password is wiped here, whatever the outcome.
CallOutcome authenticate(const std::string& user, std::string& password, const std::string& config);

// The return value for a call that did not succeed: authentication needed
// CKR_USER_NOT_LOGGED_IN, trouble reaching or understanding the server
// CKR_DEVICE_ERROR, anything else (a failed request, a signature that did
// not verify) CKR_FUNCTION_FAILED.
CK_RV returnValueFor(const CallOutcome& outcome);

}  // namespace zarn::pkcs11
