// How a catalogue operation ended, in terms a host (a PKCS#11 module, an
// OpenSSL provider) maps to its own codes. Every outcome but Ok has had its
// log line by the time it is returned.
#pragma once

namespace zarn::catalogue {

enum class Outcome {
  Ok,
  NotLoggedIn,       // the account must authenticate first (a password, a PIN)
  WrongPassword,     // the authentication server refused the password
  Unreachable,       // the service could not be reached or understood
  BadConfiguration,  // the configuration names something that is not so
  Failed,            // a refused or failed request, a signature that does not verify
  OutOfMemory,
};

}  // namespace zarn::catalogue
