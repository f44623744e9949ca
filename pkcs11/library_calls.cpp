/*
 * Wraps the C functions of libzarn so that the rest of the module sees C++ strings and one result
 * type, CallOutcome. Each wrapper hands run a lambda that makes the call, and run collects status,
 * code, cause and text output and frees what the library allocated. A caller checks succeeded()
 * first and, after a failure, uses description() for the log and returnValueFor() for the PKCS#11
 * result.
 */
#include "library_calls.h"

#include <cstdio>

#include "zarn.h"

namespace zarn::pkcs11 {

namespace {

// Runs one library call and takes its cause at once: the record is the
// calling thread's and lasts until its next call. The library serves
// concurrent calls, so sessions of several threads sign at once.
template <typename Call>
CallOutcome run(Call call) {
  CallOutcome outcome;
  int code = 0;
  char* text = nullptr;
  outcome.status = call(&text, &code);
  // Must directly follow the call, because another library call on this thread would replace the
  // record.
  outcome.cause = zarn_last_error();
  outcome.code = static_cast<std::uint32_t>(code);
  if (text != nullptr) {
    // Copied before zarn_free, as the buffer belongs to the library. A call without text output
    // leaves the pointer null and outcome.text empty.
    outcome.text = text;
    zarn_free(text);
  }
  return outcome;
}

}  // namespace

std::string CallOutcome::description() const {
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%08X", static_cast<unsigned>(code));
  std::string line = std::string(hex) + " " + zarn_code_message(static_cast<int>(code));
  // The cause is added only when it says more than the general message, so the same words do not
  // appear twice on a line.
  if (!cause.empty() && cause != zarn_code_message(static_cast<int>(code))) line += ": " + cause;
  return line;
}

CallOutcome signDigest(const std::string& config, const std::string& guid, Padding padding,
                       const HashAlgorithm& hash, const Bytes& digest,
                       const std::string& fileName) {
  // The names carry no hash, because the data is already a digest; its algorithm goes separately
  // as hash.name.
  const char* mechanism = padding == Padding::Pss ? "RSA_PKCS_PSS" : "RSA_PKCS";
  return run([&](char** text, int* code) {
    return zarn_sign_digest(config.c_str(), guid.c_str(), mechanism, hash.name, digest.data(),
                            digest.size(), text, fileName.c_str(), 0, code);
  });
}

CallOutcome fetchRequest(const std::string& config, const std::string& requestId) {
  return run([&](char** text, int* code) {
    return zarn_fetch_request_id(config.c_str(), requestId.c_str(), text, code);
  });
}

CallOutcome fetchKvbPermissions(const std::string& config) {
  return run([&](char** text, int* code) {
    return zarn_kvb_fetch_user_permissions(config.c_str(), text, code);
  });
}

CallOutcome fetchPublicKeyDer(const std::string& config, const std::string& spid,
                              std::uint32_t keyId, Bytes& der) {
  // An RSA key's DER is a few hundred bytes; a larger one is asked for again.
  der.assign(2048, 0);
  // Goes in as the buffer's size and comes back as the size of the key.
  std::size_t length = der.size();
  CallOutcome outcome = run([&](char**, int* code) {
    return zarn_kvb_fetch_public_key(config.c_str(), spid.c_str(), keyId, ZARN_KEY_DER, der.data(),
                                     &length, code);
  });
  // A reported length above the buffer's size marks the buffer as too small. If 3000 comes back
  // for the 2048 bytes offered, the second call gets exactly 3000. There is no third try.
  if (!outcome.succeeded() && outcome.code == ZARN_CODE_INTERNAL_ERROR && length > der.size()) {
    der.assign(length, 0);
    outcome = run([&](char**, int* code) {
      return zarn_kvb_fetch_public_key(config.c_str(), spid.c_str(), keyId, ZARN_KEY_DER,
                                       der.data(), &length, code);
    });
  }
  // Cuts off the unused zero bytes; after a failure der is empty, not half written.
  der.resize(outcome.succeeded() ? length : 0);
  return outcome;
}

CallOutcome fetchIdentity(const std::string& config) {
  return run([&](char** text, int* code) { return zarn_get_identity(config.c_str(), text, code); });
}

CallOutcome listAccounts() {
  return run([&](char** text, int* code) { return zarn_list_accounts(text, code); });
}

CallOutcome authenticate(const std::string& user, std::string& password,
                         const std::string& config) {
  CallOutcome outcome = run([&](char**, int* code) {
    return zarn_authenticate(user.c_str(), password.c_str(), config.c_str(), code);
  });
  // Has to wait until the call has read the password. It clears the caller's own string, which
  // cannot be used for a second try.
  wipe(password);
  return outcome;
}

// Has no case for success and would return CKR_FUNCTION_FAILED for it.
CK_RV returnValueFor(const CallOutcome& outcome) {
  if (outcome.status == ZARN_STATUS_AUTHENTICATION_NEEDED ||
      outcome.code == ZARN_CODE_AUTHENTICATION_NEEDED)
    return CKR_USER_NOT_LOGGED_IN;
  // The upper 16 bits name a group of codes and the lower ones the detail. With a group code of
  // 0x00030000, 0x00030012 would match as well.
  if ((outcome.code & 0xFFFF0000u) == ZARN_CODE_COMMUNICATION_ERROR) return CKR_DEVICE_ERROR;
  if (outcome.code == ZARN_CODE_ALLOCATION_FAILED) return CKR_HOST_MEMORY;
  return CKR_FUNCTION_FAILED;
}

}  // namespace zarn::pkcs11
