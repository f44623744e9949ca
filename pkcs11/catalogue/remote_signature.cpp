/*
 * Gets a signature from the service and hands it out only once it verifies with the key's public
 * half. The digest is sent once; if the answer is a pending request, its id is polled on the
 * calling thread until the request resolves, fails for good or runs out of time. Both ways fill
 * the same SignDocument, so one check at the end covers them.
 */
#include "remote_signature.h"

#include <algorithm>
#include <cstdint>
#include <thread>

#include "library_calls.h"
#include "library_documents.h"
#include "module_log.h"
#include "signature_check.h"

namespace zarn::catalogue {

namespace {

using Clock = std::chrono::steady_clock;

// Bounds the doubling only: from 1000 ms the pauses run 1, 2, 4, 8, 10, 10 seconds. A longer
// configured first interval is still used once, then drops to this.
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
// A poll that fails for a passing cause (the library has retried it as its
// policy says) does not end the signature: the next poll comes as planned,
// as long as the bound allows, and each poll's retries keep within it.
Outcome waitForRequest(const SignSettings& settings, const std::string& context,
                       const std::string& requestId, SignDocument& document) {
  // Counted from the pending answer, so the time the first call took is not included. The clock is
  // steady, so setting the system time does not move the bound.
  const Clock::time_point deadline = Clock::now() + settings.pendingTimeout;
  std::chrono::milliseconds pause = settings.pollInterval;
  std::string lastFailure;
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) {
      logError(context + ": request " + quoted(requestId) + " is still pending after " +
               std::to_string(settings.pendingTimeout.count()) + " ms" +
               (lastFailure.empty() ? std::string() : "; the last poll failed: " + lastFailure));
      // An unanswered last poll means the service was out of reach; an answered one means the
      // request itself is still open.
      return lastFailure.empty() ? Outcome::Failed : Outcome::Unreachable;
    }
    // Never sleeps past the bound, so the last poll falls on it: with the defaults, and calls that
    // take no time, polls come at 1, 3, 7, 15, 25 and so on to 115, then at 120 seconds.
    std::this_thread::sleep_for(std::min(pause, left));
    pause = std::min(pause * 2, kLongestPause);
    left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    CallAs as = settings.as;
    // After the last sleep the rest may be zero or negative; without the lower limit, -3 would
    // turn into 4294967293 ms.
    as.retryTimeLimitMs = static_cast<std::uint32_t>(std::max<std::int64_t>(1, left.count()));
    const CallOutcome outcome = fetchRequest(as, requestId);
    if (!outcome.succeeded() && !outcome.pending()) {
      if (!outcome.transient())
        return failed(context + ": asking for request " + quoted(requestId), outcome);
      lastFailure = outcome.description();
      logWarning(context + ": asking for request " + quoted(requestId) +
                 " failed for now, asking again: " + lastFailure);
      continue;
    }
    // An answer wipes out earlier failures, so they no longer colour the outcome at the bound.
    lastFailure.clear();
    if (!readSignDocument(outcome.text, document)) {
      logError(context + ": the state of request " + quoted(requestId) + " cannot be read");
      return Outcome::Failed;
    }
    if (outcome.succeeded()) return Outcome::Ok;
  }
}

}  // namespace

// May block for the whole pending timeout. The caller's signature is written only on Ok.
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
