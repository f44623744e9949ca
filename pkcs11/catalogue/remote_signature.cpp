#include "remote_signature.h"

#include <algorithm>
#include <thread>

#include "library_calls.h"
#include "library_documents.h"
#include "module_log.h"
#include "signature_check.h"

namespace zarn::catalogue {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::chrono::milliseconds kLongestPause{10000};

std::string what(const CatalogueKey& key, const HashAlgorithm& hash, Padding padding) {
  return std::string("signing a ") + hash.name + " digest with key " + quoted(key.label) +
         (padding == Padding::Pss ? " (PSS)" : "");
}

Outcome failed(const std::string& context, const CallOutcome& outcome) {
  logError(context + " failed: " + outcome.description());
  return outcomeOf(outcome);
}

// Follows a pending request until it is resolved or the bound has passed.
Outcome waitForRequest(const SignSettings& settings, const std::string& context,
                       const std::string& requestId, SignDocument& document) {
  const Clock::time_point deadline = Clock::now() + settings.pendingTimeout;
  std::chrono::milliseconds pause = settings.pollInterval;
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) {
      logError(context + ": request " + quoted(requestId) + " is still pending after " +
               std::to_string(settings.pendingTimeout.count()) + " ms");
      return Outcome::Failed;
    }
    std::this_thread::sleep_for(std::min(pause, left));
    pause = std::min(pause * 2, kLongestPause);
    const CallOutcome outcome = fetchRequest(settings.as, requestId);
    if (!outcome.succeeded() && !outcome.pending())
      return failed(context + ": asking for request " + quoted(requestId), outcome);
    if (!readSignDocument(outcome.text, document)) {
      logError(context + ": the state of request " + quoted(requestId) + " cannot be read");
      return Outcome::Failed;
    }
    if (outcome.succeeded()) return Outcome::Ok;
  }
}

}  // namespace

Outcome signRemotely(const SignSettings& settings, const CatalogueKey& key, Padding padding,
                     const HashAlgorithm& hash, const Bytes& digest, Bytes& signature) {
  const std::string context = what(key, hash, padding);
  const CallOutcome outcome =
      signDigest(settings.as, key.guid, padding, hash, digest, "pkcs11:" + key.label);
  if (!outcome.succeeded() && !outcome.pending()) return failed(context, outcome);
  SignDocument document;
  if (!readSignDocument(outcome.text, document)) {
    logError(context + ": the sign request document cannot be read");
    return Outcome::Failed;
  }
  if (outcome.pending()) {
    if (document.requestId.empty()) {
      logError(context + ": the pending request has no id");
      return Outcome::Failed;
    }
    const Outcome rv = waitForRequest(settings, context, document.requestId, document);
    if (rv != Outcome::Ok) return rv;
  }
  if (!signatureVerifies(key.publicKey, padding, hash, digest, document.signature)) {
    logError(context + ": the signature (" + std::to_string(document.signature.size()) +
             " bytes) does not verify with the token's public key");
    return Outcome::Failed;
  }
  signature = std::move(document.signature);
  return Outcome::Ok;
}

}  // namespace zarn::catalogue
