// The catalogue's calls into libzarn, through its C interface (zarn.h) only,
// each made as a token's account (per-thread call options), and what their
// outcome means for a host.
#pragma once

#include <cstdint>
#include <string>

#include "bytes.h"
#include "hash_algorithm.h"
#include "outcome.h"

namespace zarn::catalogue {

struct CallOutcome {
  int status = 1;  // ZARN_STATUS_*
  std::uint32_t code = 0;
  std::string cause;  // zarn_last_error() of the call, "" after a success
  int kind = 0;       // zarn_last_error_kind() of the call (ZARN_ERROR_*)
  std::string text;   // the text output, when the call has one and set it

  bool succeeded() const { return status == 0; }
  bool pending() const { return status == 2; }
  bool authenticationNeeded() const;
  // Trying again later may succeed: no connection, a timeout, a 5xx, 429.
  bool transient() const;
  // "0x00030000 Communication problem: <cause>", for log lines.
  std::string description() const;
};

// Who a call is made as and with which client configuration. An empty
// account leaves the choice to the library (ZARN_ACCOUNT, the client
// configuration's ACCOUNT_NAME, the default account).
struct CallAs {
  std::string clientConfig;
  std::string account;
  // When not 0, the call's retries start within this many milliseconds.
  std::uint32_t retryTimeLimitMs = 0;
};

// False with `error` set when libzarn cannot be loaded.
bool libraryAvailable(std::string& error);

CallOutcome signDigest(const CallAs& as, const std::string& guid, Padding padding,
                       const HashAlgorithm& hash, const Bytes& digest, const std::string& fileName);
CallOutcome fetchRequest(const CallAs& as, const std::string& requestId);
CallOutcome fetchKvbPermissions(const CallAs& as);
CallOutcome fetchPublicKeyDer(const CallAs& as, const std::string& spid, std::uint32_t keyId,
                              Bytes& der);
CallOutcome fetchIdentity(const CallAs& as);
CallOutcome listAccounts();
// The password is wiped here, whatever the outcome.
CallOutcome authenticate(const std::string& user, std::string& password,
                         const std::string& clientConfig);

// The outcome of a call that did not succeed: authentication needed
// NotLoggedIn, trouble reaching or understanding the server Unreachable,
// anything else (a failed request, a signature that did not verify) Failed.
Outcome outcomeOf(const CallOutcome& call);

}  // namespace zarn::catalogue
