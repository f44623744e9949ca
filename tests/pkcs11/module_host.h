// A host of the PKCS#11 module inside the test process: it loads the built
// libzarn-pkcs11.so with dlopen and calls it through its function list, as
// a PKCS#11 application does.
#pragma once

#ifndef CRYPTOKI_COMPAT
#define CRYPTOKI_COMPAT 1
#endif
#include <p11-kit/pkcs11.h>

#include <QByteArray>
#include <QList>
#include <QString>
#include <vector>

namespace zarn::test {

// A mechanism with its PSS parameters kept beside it.
struct Mechanism {
  CK_MECHANISM_TYPE type = CKM_RSA_PKCS;
  bool pss = false;
  CK_RSA_PKCS_PSS_PARAMS params{CKM_SHA256, CKG_MGF1_SHA256, 32};

  static Mechanism plain(CK_MECHANISM_TYPE type) { return Mechanism{type, false, {}}; }
  static Mechanism withPss(CK_MECHANISM_TYPE type, CK_MECHANISM_TYPE hash = CKM_SHA256,
                           CK_RSA_PKCS_MGF_TYPE mgf = CKG_MGF1_SHA256, CK_ULONG salt = 32) {
    return Mechanism{type, true, {hash, mgf, salt}};
  }
  // Points into this object: valid while it lives, unmoved.
  CK_MECHANISM get() {
    return pss ? CK_MECHANISM{type, &params, sizeof params} : CK_MECHANISM{type, nullptr, 0};
  }
};

struct SignOutput {
  CK_RV rv = CKR_GENERAL_ERROR;
  QByteArray signature;
};

class ModuleHost {
 public:
  ModuleHost();
  ~ModuleHost();
  ModuleHost(const ModuleHost&) = delete;
  ModuleHost& operator=(const ModuleHost&) = delete;

  static QString modulePath();
  CK_FUNCTION_LIST* f() const { return functions_; }

  // C_Initialize with OS locking and the configuration in pReserved (none:
  // from ZARN_PKCS11_CONFIG).
  CK_RV initialize(const QString& configPath = QString());
  CK_RV finalize();

  // A new session (0 after a failure, which the test reports).
  CK_SESSION_HANDLE openSession();
  std::vector<CK_OBJECT_HANDLE> find(CK_SESSION_HANDLE session,
                                     std::vector<CK_ATTRIBUTE> search) const;
  // The one object of the class with the label; 0 when there is not exactly one.
  CK_OBJECT_HANDLE object(CK_SESSION_HANDLE session, CK_OBJECT_CLASS objectClass,
                          const QByteArray& label) const;
  // The value of one attribute; null when it cannot be read.
  QByteArray attribute(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object,
                       CK_ATTRIBUTE_TYPE type) const;

  // C_SignInit, then C_Sign with a buffer of the size the module reports.
  SignOutput sign(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE key, Mechanism mechanism,
                  const QByteArray& data) const;
  // C_SignInit, C_SignUpdate per part, C_SignFinal.
  SignOutput signInParts(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE key, Mechanism mechanism,
                         const QList<QByteArray>& parts) const;

 private:
  void* handle_ = nullptr;
  CK_FUNCTION_LIST* functions_ = nullptr;
  bool initialized_ = false;
  QByteArray configPath_;
};

// Unsigned bytes of a byte array, for the interface's CK_BYTE_PTR arguments.
inline CK_BYTE_PTR bytes(QByteArray& array) { return reinterpret_cast<CK_BYTE_PTR>(array.data()); }

}  // namespace zarn::test
