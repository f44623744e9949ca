// C_DigestInit, C_Digest, C_DigestUpdate, C_DigestFinal, in software. A
// null output only asks for the length and a buffer that is too small keeps
// the operation; every other outcome ends it.
#include <cstring>

#include "digest_operation.h"
#include "entry.h"
#include "retired_contexts.h"

using namespace zarn::pkcs11;

namespace {

// The reset comes first: the operation's destructor retires its context, which is then already
// handed over when releaseRetiredContexts runs.
void endDigest(Session& session) {
  session.digest.reset();
  releaseRetiredContexts();
}

// CKR_OK with `done` false to go on; otherwise the value to return.
CK_RV checkOutput(Session& session, CK_BYTE_PTR digest, CK_ULONG_PTR digestLength, bool& done) {
  // Starts as true so that each early return below stops the caller; only the path with a usable
  // buffer clears it.
  done = true;
  if (digestLength == nullptr) {
    endDigest(session);
    return CKR_ARGUMENTS_BAD;
  }
  const std::size_t size = session.digest->hash().size;
  // A length query: for SHA-384 it reports 48 and leaves the operation ready for the real call.
  if (digest == nullptr) {
    *digestLength = size;
    return CKR_OK;
  }
  // With SHA-512 and a 32-byte buffer, the caller gets 64 back and can retry with a larger one.
  if (*digestLength < size) {
    *digestLength = size;
    return CKR_BUFFER_TOO_SMALL;
  }
  done = false;
  return CKR_OK;
}

// Call only after checkOutput has cleared `done`, since the copy relies on a non-null buffer of at
// least the hash size. The digest is built in a local buffer and the operation ends before the
// result is tested, so a failure also ends it and leaves the caller's output untouched.
CK_RV finish(Session& session, const unsigned char* data, std::size_t length, CK_BYTE_PTR digest,
             CK_ULONG_PTR digestLength) {
  Bytes result;
  const CK_RV rv = session.digest->finish(data, length, result);
  endDigest(session);
  if (rv != CKR_OK) return rv;
  std::memcpy(digest, result.data(), result.size());
  *digestLength = result.size();
  return CKR_OK;
}

}  // namespace

extern "C" {

ZARN_P11_EXPORT CK_RV C_DigestInit(CK_SESSION_HANDLE session, CK_MECHANISM_PTR mechanism) {
  return guarded([&] {
    SessionCall call;
    const CK_RV rv = sessionCall(session, call);
    if (rv != CKR_OK) return rv;
    if (mechanism == nullptr) return CKR_ARGUMENTS_BAD;
    // Held from the test for a running operation until the new one is stored, so two threads
    // cannot both start one on this session.
    std::lock_guard<std::mutex> lock(call.session->mutex);
    if (call.session->digest) return CKR_OPERATION_ACTIVE;
    const HashAlgorithm* hash = digestMechanism(mechanism->mechanism);
    if (hash == nullptr) return CKR_MECHANISM_INVALID;
    // These hashes take no parameter, so a pointer or a length alone is enough to refuse.
    if (mechanism->pParameter != nullptr || mechanism->ulParameterLen != 0)
      return CKR_MECHANISM_PARAM_INVALID;
    releaseRetiredContexts();
    call.session->digest = std::make_unique<DigestOperation>(*hash);
    return CKR_OK;
  });
}

ZARN_P11_EXPORT CK_RV C_Digest(CK_SESSION_HANDLE session, CK_BYTE_PTR data, CK_ULONG dataLength,
                               CK_BYTE_PTR digest, CK_ULONG_PTR digestLength) {
  return guarded([&] {
    SessionCall call;
    CK_RV rv = sessionCall(session, call);
    if (rv != CKR_OK) return rv;
    std::lock_guard<std::mutex> lock(call.session->mutex);
    if (!call.session->digest) return CKR_OPERATION_NOT_INITIALIZED;
    // Once C_DigestUpdate has been called, the one-call form is refused, and the parts fed so far
    // stay usable for C_DigestFinal.
    if (call.session->digest->multiPart()) return CKR_OPERATION_ACTIVE;
    // Null data with length zero is a valid empty message.
    if (data == nullptr && dataLength != 0) {
      endDigest(*call.session);
      return CKR_ARGUMENTS_BAD;
    }
    bool done = false;
    // Runs before any hashing, so a length query does not consume the data and the caller passes
    // it again.
    rv = checkOutput(*call.session, digest, digestLength, done);
    if (done) return rv;
    return finish(*call.session, data, dataLength, digest, digestLength);
  });
}

ZARN_P11_EXPORT CK_RV C_DigestUpdate(CK_SESSION_HANDLE session, CK_BYTE_PTR part,
                                     CK_ULONG partLength) {
  return guarded([&] {
    SessionCall call;
    const CK_RV rv = sessionCall(session, call);
    if (rv != CKR_OK) return rv;
    std::lock_guard<std::mutex> lock(call.session->mutex);
    if (!call.session->digest) return CKR_OPERATION_NOT_INITIALIZED;
    if (part == nullptr && partLength != 0) {
      endDigest(*call.session);
      return CKR_ARGUMENTS_BAD;
    }
    const CK_RV updated = call.session->digest->update(part, partLength);
    if (updated != CKR_OK) endDigest(*call.session);
    return updated;
  });
}

ZARN_P11_EXPORT CK_RV C_DigestFinal(CK_SESSION_HANDLE session, CK_BYTE_PTR digest,
                                    CK_ULONG_PTR digestLength) {
  return guarded([&] {
    SessionCall call;
    CK_RV rv = sessionCall(session, call);
    if (rv != CKR_OK) return rv;
    std::lock_guard<std::mutex> lock(call.session->mutex);
    if (!call.session->digest) return CKR_OPERATION_NOT_INITIALIZED;
    bool done = false;
    rv = checkOutput(*call.session, digest, digestLength, done);
    if (done) return rv;
    // No data is added here. If no part was ever fed, the result is the digest of an empty
    // message.
    return finish(*call.session, nullptr, 0, digest, digestLength);
  });
}

}  // extern "C"
