// C_SignInit, C_Sign, C_SignUpdate, C_SignFinal. A null signature buffer
// only asks for the length, and a buffer that is too small keeps the
// operation: neither sends anything. Every other outcome ends the operation.
#include <cstdio>
#include <cstring>
#include <string>

#include "catalogue_names.h"
#include "entry.h"
#include "retired_contexts.h"

using namespace zarn::pkcs11;

namespace {

// The buffer has room for the prefix, the 16 digits of a 64-bit value and the final zero, 19 bytes
// in all. A value of 64 gives "0x40".
std::string hexText(CK_ULONG value) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%lx", value);
  return text;
}

// The fields are read only when the pointer is set and the length is exactly that of the PSS
// structure. For anything else just the length is reported, since the host's memory may not hold
// those fields.
std::string describeParameters(const CK_MECHANISM& mechanism) {
  if (mechanism.pParameter == nullptr || mechanism.ulParameterLen != sizeof(CK_RSA_PKCS_PSS_PARAMS))
    return "parameters of " + std::to_string(mechanism.ulParameterLen) + " bytes";
  const auto* params = static_cast<const CK_RSA_PKCS_PSS_PARAMS*>(mechanism.pParameter);
  return "hash " + hexText(params->hashAlg) + ", MGF " + hexText(params->mgf) + ", salt of " +
         std::to_string(params->sLen) + " bytes";
}

// The end of an operation, after which OpenSSL may be used: a good moment
// to free what closed sessions left behind.
void endOperation(Session& session) {
  // The reset comes first: destroying the operation puts its context on the retired list, and the
  // release then frees it in the same call. The other way round it would wait for a later one.
  session.sign.reset();
  releaseRetiredContexts();
}

// Signs what the operation was given and copies the signature out.
CK_RV finish(Session& session, Token& token, const unsigned char* data, std::size_t length,
             CK_BYTE_PTR signature, CK_ULONG_PTR signatureLength) {
  // Refers into session.sign, so it must not be used after endOperation below.
  SignOperation& operation = *session.sign;
  const HashAlgorithm* hash = nullptr;
  Bytes digest;
  CK_RV rv = operation.digest(data, length, hash, digest);
  if (rv == CKR_DATA_INVALID) {
    logError("key " + quoted(operation.key().label) +
             ": the input of CKM_RSA_PKCS is not the DER DigestInfo of a SHA-256, SHA-384 or "
             "SHA-512 digest");
  } else if (rv == CKR_DATA_LEN_RANGE) {
    logError("key " + quoted(operation.key().label) +
             ": the input of CKM_RSA_PKCS_PSS is not a SHA-256 digest (32 bytes)");
  }
  Bytes result;
  // The hash pointer is set only when the digest succeeded, so it must not be dereferenced on
  // another result.
  if (rv == CKR_OK) {
    rv = token.sign(operation.key(), operation.mechanism().padding, *hash, digest, result);
  }
  // Runs on success and on failure alike, so after a refused request the host has to call
  // C_SignInit again. The signature is in a local buffer and survives this.
  endOperation(session);
  if (rv != CKR_OK) return rv;
  // Relies on the result being no longer than signatureSize(), the length that checkOutput
  // compared the host's buffer with.
  std::memcpy(signature, result.data(), result.size());
  *signatureLength = result.size();
  return CKR_OK;
}

// CKR_OK to go on with the signing; otherwise the value to return, with
// the operation still active for a null or too small buffer.
CK_RV checkOutput(Session& session, CK_BYTE_PTR signature, CK_ULONG_PTR signatureLength,
                  bool& done) {
  // The return value alone cannot tell the caller to stop, because a length query also gives
  // CKR_OK. Each early return therefore leaves this true.
  done = true;
  // Without a length pointer there is nowhere to report a size, so this is an error that ends the
  // operation, unlike the null signature buffer below.
  if (signatureLength == nullptr) {
    endOperation(session);
    return CKR_ARGUMENTS_BAD;
  }
  const std::size_t size = session.sign->signatureSize();
  if (signature == nullptr) {
    *signatureLength = size;
    return CKR_OK;
  }
  // With a signature size of 256 and a buffer of 128, the host gets 256 written back and can
  // repeat the call with a larger buffer.
  if (*signatureLength < size) {
    *signatureLength = size;
    return CKR_BUFFER_TOO_SMALL;
  }
  done = false;
  return CKR_OK;
}

}  // namespace

extern "C" {

ZARN_P11_EXPORT CK_RV C_SignInit(CK_SESSION_HANDLE session, CK_MECHANISM_PTR mechanism,
                                 CK_OBJECT_HANDLE key) {
  return guarded([&] {
    SessionCall call;
    const CK_RV rv = sessionCall(session, call);
    if (rv != CKR_OK) return rv;
    // Declared after the session pointer in call, so it unlocks before that pointer is dropped. If
    // another thread closed the session meanwhile, the drop may destroy the mutex, which must not
    // be locked then.
    std::lock_guard<std::mutex> lock(call.session->mutex);
    if (mechanism == nullptr) {  // ends an active operation
      endOperation(*call.session);
      return CKR_OK;
    }
    // The operation already running is left as it was and can still be finished.
    if (call.session->sign) return CKR_OPERATION_ACTIVE;
    const auto entry = call.token->object(key);
    if (!entry) return CKR_KEY_HANDLE_INVALID;
    const CK_OBJECT_CLASS objectClass = entry->object.objectClass();
    // A public key is a key that cannot sign, while a certificate is no key at all, hence the two
    // different return values.
    if (objectClass == CKO_PUBLIC_KEY) return CKR_KEY_FUNCTION_NOT_PERMITTED;
    if (objectClass != CKO_PRIVATE_KEY) return CKR_KEY_HANDLE_INVALID;
    const Mechanism* found = findMechanism(mechanism->mechanism);
    if (found == nullptr) return CKR_MECHANISM_INVALID;
    if (checkParameters(*found, *mechanism) != CKR_OK) {
      logError("key " + quoted(entry->key->label) + ": refused " + describeParameters(*mechanism) +
               " for mechanism " + hexText(mechanism->mechanism) +
               "; the service signs PSS with SHA-256, MGF1-SHA-256 and a 32-byte salt");
      return CKR_MECHANISM_PARAM_INVALID;
    }
    releaseRetiredContexts();
    // The operation shares ownership of the key, so it does not depend on the object entry found
    // above.
    call.session->sign = std::make_unique<SignOperation>(*found, entry->key);
    return CKR_OK;
  });
}

ZARN_P11_EXPORT CK_RV C_Sign(CK_SESSION_HANDLE session, CK_BYTE_PTR data, CK_ULONG dataLength,
                             CK_BYTE_PTR signature, CK_ULONG_PTR signatureLength) {
  return guarded([&] {
    SessionCall call;
    CK_RV rv = sessionCall(session, call);
    if (rv != CKR_OK) return rv;
    std::lock_guard<std::mutex> lock(call.session->mutex);
    if (!call.session->sign) return CKR_OPERATION_NOT_INITIALIZED;
    // C_Sign does not end what C_SignUpdate began.
    if (call.session->sign->multiPart()) return CKR_OPERATION_ACTIVE;
    if (data == nullptr && dataLength != 0) {
      endOperation(*call.session);
      return CKR_ARGUMENTS_BAD;
    }
    bool done = false;
    // A host often calls twice, first with a null buffer for the length and then with a real one.
    // The first call returns here, before any input is hashed.
    rv = checkOutput(*call.session, signature, signatureLength, done);
    if (done) return rv;
    // The session's lock stays held over the signing, so other signing calls on this session wait
    // until it ends.
    return finish(*call.session, *call.token, data, dataLength, signature, signatureLength);
  });
}

ZARN_P11_EXPORT CK_RV C_SignUpdate(CK_SESSION_HANDLE session, CK_BYTE_PTR part,
                                   CK_ULONG partLength) {
  return guarded([&] {
    SessionCall call;
    CK_RV rv = sessionCall(session, call);
    if (rv != CKR_OK) return rv;
    std::lock_guard<std::mutex> lock(call.session->mutex);
    if (!call.session->sign) return CKR_OPERATION_NOT_INITIALIZED;
    if (part == nullptr && partLength != 0) {
      endOperation(*call.session);
      return CKR_ARGUMENTS_BAD;
    }
    rv = call.session->sign->update(part, partLength);
    // After a failed part the input is incomplete. Ending the operation makes a later C_SignFinal
    // return CKR_OPERATION_NOT_INITIALIZED instead of signing what had arrived before.
    if (rv != CKR_OK) endOperation(*call.session);
    return rv;
  });
}

ZARN_P11_EXPORT CK_RV C_SignFinal(CK_SESSION_HANDLE session, CK_BYTE_PTR signature,
                                  CK_ULONG_PTR signatureLength) {
  return guarded([&] {
    SessionCall call;
    CK_RV rv = sessionCall(session, call);
    if (rv != CKR_OK) return rv;
    std::lock_guard<std::mutex> lock(call.session->mutex);
    if (!call.session->sign) return CKR_OPERATION_NOT_INITIALIZED;
    bool done = false;
    rv = checkOutput(*call.session, signature, signatureLength, done);
    if (done) return rv;
    // Null data stands for the parts fed before. If C_SignUpdate was not called at all, a
    // mechanism that hashes here signs the digest of the empty message.
    return finish(*call.session, *call.token, nullptr, 0, signature, signatureLength);
  });
}

}  // extern "C"
