#include "library_calls.h"

#include <cstdio>

#include "zarn_library.h"

namespace zarn::catalogue {

namespace {

CallOutcome notLoaded() {
  CallOutcome outcome;
  outcome.code = ZARN_CODE_NOT_INITIALIZED;
  outcome.cause = "libzarn.so.0 is not loaded";
  return outcome;
}

// The account goes with each call through the calling thread's call options
// and only for that call, so that threads of one process may sign as
// different accounts (several tokens) at once.
class CallOptionsScope {
 public:
  CallOptionsScope(const ZarnLibrary& library, const CallAs& as) : library_(library) {
    if (as.account.empty() && as.retryTimeLimitMs == 0) return;
    asked_ = !as.account.empty();
    zarn_call_options options{};
    options.size = sizeof options;
    options.account = as.account.empty() ? nullptr : as.account.c_str();
    options.time_limit_ms = as.retryTimeLimitMs;
    int code = 0;
    set_ = library_.setCallOptions(&options, &code) == ZARN_STATUS_OK;
  }
  ~CallOptionsScope() {
    if (set_) library_.clearCallOptions();
  }
  // An account was asked for and the library did not take it: the call
  // must not go out as whoever the library would pick instead.
  bool refused() const { return asked_ && !set_; }
  CallOptionsScope(const CallOptionsScope&) = delete;
  CallOptionsScope& operator=(const CallOptionsScope&) = delete;

 private:
  const ZarnLibrary& library_;
  bool asked_ = false;
  bool set_ = false;
};

// Runs one library call and takes its cause at once: the record is the
// calling thread's and lasts until its next call. The library serves
// concurrent calls, so sessions of several threads sign at once.
template <typename Call>
CallOutcome run(const CallAs& as, Call call) {
  const ZarnLibrary* library = loadedZarnLibrary();
  if (library == nullptr) return notLoaded();
  CallOptionsScope scope(*library, as);
  CallOutcome outcome;
  if (scope.refused()) {
    outcome.code = ZARN_CODE_INVALID_INPUT;
    outcome.cause =
        std::string("the library refused the account as a call option: ") + library->lastError();
    return outcome;
  }
  int code = 0;
  char* text = nullptr;
  outcome.status = call(*library, &text, &code);
  outcome.cause = library->lastError();
  outcome.kind = library->lastErrorKind();
  outcome.code = static_cast<std::uint32_t>(code);
  if (text != nullptr) {
    outcome.text = text;
    library->free(text);
  }
  return outcome;
}

}  // namespace

bool CallOutcome::transient() const { return kind == ZARN_ERROR_TRANSIENT; }

bool CallOutcome::authenticationNeeded() const {
  return status == ZARN_STATUS_AUTHENTICATION_NEEDED || code == ZARN_CODE_AUTHENTICATION_NEEDED;
}

std::string CallOutcome::description() const {
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%08X", static_cast<unsigned>(code));
  const ZarnLibrary* library = loadedZarnLibrary();
  const std::string message =
      library != nullptr ? library->codeMessage(static_cast<int>(code)) : std::string();
  std::string line = std::string(hex) + " " + message;
  if (!cause.empty() && cause != message) line += ": " + cause;
  return line;
}

bool libraryAvailable(std::string& error) { return loadZarnLibrary(error) != nullptr; }

CallOutcome signDigest(const CallAs& as, const std::string& guid, Padding padding,
                       const HashAlgorithm& hash, const Bytes& digest,
                       const std::string& fileName) {
  const char* mechanism = padding == Padding::Pss ? "RSA_PKCS_PSS" : "RSA_PKCS";
  return run(as, [&](const ZarnLibrary& zarn, char** text, int* code) {
    return zarn.signDigest(as.clientConfig.c_str(), guid.c_str(), mechanism, hash.name,
                           digest.data(), digest.size(), text, fileName.c_str(), 0, code);
  });
}

CallOutcome fetchRequest(const CallAs& as, const std::string& requestId) {
  return run(as, [&](const ZarnLibrary& zarn, char** text, int* code) {
    return zarn.fetchRequestId(as.clientConfig.c_str(), requestId.c_str(), text, code);
  });
}

CallOutcome fetchKvbPermissions(const CallAs& as) {
  return run(as, [&](const ZarnLibrary& zarn, char** text, int* code) {
    return zarn.kvbFetchUserPermissions(as.clientConfig.c_str(), text, code);
  });
}

CallOutcome fetchPublicKeyDer(const CallAs& as, const std::string& spid, std::uint32_t keyId,
                              Bytes& der) {
  // An RSA key's DER is a few hundred bytes; a larger one is asked for again.
  der.assign(2048, 0);
  std::size_t length = der.size();
  const auto fetch = [&](const ZarnLibrary& zarn, char**, int* code) {
    return zarn.kvbFetchPublicKey(as.clientConfig.c_str(), spid.c_str(), keyId, ZARN_KEY_DER,
                                  der.data(), &length, code);
  };
  CallOutcome outcome = run(as, fetch);
  if (!outcome.succeeded() && outcome.code == ZARN_CODE_INTERNAL_ERROR && length > der.size()) {
    der.assign(length, 0);
    outcome = run(as, fetch);
  }
  der.resize(outcome.succeeded() ? length : 0);
  return outcome;
}

CallOutcome fetchIdentity(const CallAs& as) {
  return run(as, [&](const ZarnLibrary& zarn, char** text, int* code) {
    return zarn.getIdentity(as.clientConfig.c_str(), text, code);
  });
}

CallOutcome listAccounts() {
  return run(CallAs{}, [&](const ZarnLibrary& zarn, char** text, int* code) {
    return zarn.listAccounts(text, code);
  });
}

CallOutcome authenticate(const std::string& user, std::string& password,
                         const std::string& clientConfig) {
  CallOutcome outcome = run(CallAs{}, [&](const ZarnLibrary& zarn, char**, int* code) {
    return zarn.authenticate(user.c_str(), password.c_str(), clientConfig.c_str(), code);
  });
  wipe(password);
  return outcome;
}

Outcome outcomeOf(const CallOutcome& call) {
  if (call.authenticationNeeded()) return Outcome::NotLoggedIn;
  if ((call.code & 0xFFFF0000u) == ZARN_CODE_COMMUNICATION_ERROR) return Outcome::Unreachable;
  if (call.code == ZARN_CODE_ALLOCATION_FAILED) return Outcome::OutOfMemory;
  return Outcome::Failed;
}

}  // namespace zarn::catalogue
