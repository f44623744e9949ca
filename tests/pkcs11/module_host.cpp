/*
 * Loads the module, takes its function list from the one symbol it looks up, and sends every later
 * call through that list. A host must be initialised with CKR_OK before sessions are opened,
 * objects searched or data signed, because those methods use the list without checking it. Calls
 * that return data of unknown size run twice, first with a null buffer for the length and then
 * with a buffer of that length. Failures in loading or opening a session are reported to
 * googletest, while signing hands its return value to the caller.
 */
#include "module_host.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

namespace zarn::test {

ModuleHost::ModuleHost() {
  // RTLD_NOW makes an unresolved symbol fail here rather than in the middle of a test, and
  // RTLD_LOCAL keeps the module's symbols out of later lookups by other libraries.
  handle_ = dlopen(ZARN_PKCS11_MODULE, RTLD_NOW | RTLD_LOCAL);
  if (handle_ == nullptr) {
    ADD_FAILURE() << "cannot load the module: " << dlerror();
    return;
  }
  auto* getList = reinterpret_cast<CK_C_GetFunctionList>(dlsym(handle_, "C_GetFunctionList"));
  if (getList == nullptr || getList(&functions_) != CKR_OK || functions_ == nullptr) {
    ADD_FAILURE() << "the module hands out no function list";
    functions_ = nullptr;
  }
}

ModuleHost::~ModuleHost() {
  // Finalising has to come before dlclose, which may unmap the code being called.
  if (initialized_) finalize();
  if (handle_ != nullptr) dlclose(handle_);
}

QString ModuleHost::modulePath() { return QStringLiteral(ZARN_PKCS11_MODULE); }

CK_RV ModuleHost::initialize(const QString& configPath) {
  if (functions_ == nullptr) return CKR_GENERAL_ERROR;
  // Held in a member because pReserved points into it; the bytes stay valid after this call
  // returns, until the next initialize().
  configPath_ = configPath.toUtf8();
  CK_C_INITIALIZE_ARGS args{};
  args.flags = CKF_OS_LOCKING_OK;
  args.pReserved = configPath.isEmpty() ? nullptr : configPath_.data();
  const CK_RV rv = functions_->C_Initialize(&args);
  if (rv == CKR_OK) initialized_ = true;
  return rv;
}

CK_RV ModuleHost::finalize() {
  // Cleared whatever C_Finalize returns, so the destructor does not finalise a second time.
  initialized_ = false;
  return functions_->C_Finalize(nullptr);
}

CK_SESSION_HANDLE ModuleHost::openSession() {
  CK_SESSION_HANDLE session = 0;
  // PKCS#11 requires CKF_SERIAL_SESSION; without CKF_RW_SESSION the session is read-only.
  const CK_RV rv = functions_->C_OpenSession(0, CKF_SERIAL_SESSION, nullptr, nullptr, &session);
  if (rv != CKR_OK) {
    ADD_FAILURE() << "C_OpenSession gave 0x" << std::hex << rv;
    return 0;
  }
  return session;
}

std::vector<CK_OBJECT_HANDLE> ModuleHost::find(CK_SESSION_HANDLE session,
                                               std::vector<CK_ATTRIBUTE> search) const {
  std::vector<CK_OBJECT_HANDLE> found;
  // A search that cannot start gives the same empty result as one without matches.
  if (functions_->C_FindObjectsInit(session, search.data(), search.size()) != CKR_OK) return found;
  CK_OBJECT_HANDLE batch[2];
  CK_ULONG count = 0;
  // Two at a time, so that a search is also read across several calls.
  while (functions_->C_FindObjects(session, batch, 2, &count) == CKR_OK && count > 0)
    found.insert(found.end(), batch, batch + count);
  // Ends the search; otherwise the next C_FindObjectsInit on this session would find an operation
  // still active.
  functions_->C_FindObjectsFinal(session);
  return found;
}

CK_OBJECT_HANDLE ModuleHost::object(CK_SESSION_HANDLE session, CK_OBJECT_CLASS objectClass,
                                    const QByteArray& label) const {
  // A copy, because the attribute takes a non-const pointer.
  QByteArray text = label;
  std::vector<CK_ATTRIBUTE> search{{CKA_CLASS, &objectClass, sizeof objectClass},
                                   {CKA_LABEL, text.data(), static_cast<CK_ULONG>(text.size())}};
  const auto found = find(session, search);
  return found.size() == 1 ? found.front() : 0;
}

QByteArray ModuleHost::attribute(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object,
                                 CK_ATTRIBUTE_TYPE type) const {
  // With a null pValue the first call only reports the length.
  CK_ATTRIBUTE entry{type, nullptr, 0};
  if (functions_->C_GetAttributeValue(session, object, &entry, 1) != CKR_OK) return {};
  QByteArray value(static_cast<int>(entry.ulValueLen), '\0');
  entry.pValue = value.data();
  if (functions_->C_GetAttributeValue(session, object, &entry, 1) != CKR_OK) return {};
  value.resize(static_cast<int>(entry.ulValueLen));
  // A zero-length value is returned as empty but not null, since null stands for an attribute that
  // could not be read.
  return value.isNull() ? QByteArray("") : value;
}

SignOutput ModuleHost::sign(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE key, Mechanism mechanism,
                            const QByteArray& data) const {
  SignOutput out;
  // Points into the by-value parameter mechanism, which lives until this method returns.
  CK_MECHANISM m = mechanism.get();
  out.rv = functions_->C_SignInit(session, &m, key);
  if (out.rv != CKR_OK) return out;
  QByteArray input = data;
  CK_ULONG length = 0;
  // A null buffer asks for the length and leaves the signing operation active, so the next call
  // can finish it.
  out.rv = functions_->C_Sign(session, bytes(input), input.size(), nullptr, &length);
  if (out.rv != CKR_OK) return out;
  out.signature.resize(static_cast<int>(length));
  out.rv = functions_->C_Sign(session, bytes(input), input.size(), bytes(out.signature), &length);
  // Trims to the length actually written, or to nothing on failure, so a failed call never hands
  // back leftover buffer bytes.
  out.signature.resize(out.rv == CKR_OK ? static_cast<int>(length) : 0);
  return out;
}

SignOutput ModuleHost::signInParts(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE key,
                                   Mechanism mechanism, const QList<QByteArray>& parts) const {
  SignOutput out;
  CK_MECHANISM m = mechanism.get();
  out.rv = functions_->C_SignInit(session, &m, key);
  for (QByteArray part : parts) {
    // Checks C_SignInit on the first pass and the previous update on later ones; the check after
    // the loop covers the last update, or C_SignInit when parts is empty.
    if (out.rv != CKR_OK) return out;
    out.rv = functions_->C_SignUpdate(session, bytes(part), part.size());
  }
  if (out.rv != CKR_OK) return out;
  CK_ULONG length = 0;
  out.rv = functions_->C_SignFinal(session, nullptr, &length);
  if (out.rv != CKR_OK) return out;
  out.signature.resize(static_cast<int>(length));
  out.rv = functions_->C_SignFinal(session, bytes(out.signature), &length);
  out.signature.resize(out.rv == CKR_OK ? static_cast<int>(length) : 0);
  return out;
}

}  // namespace zarn::test
