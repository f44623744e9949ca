// The token of the one slot: its keys and their objects, and the login
// state. Made at C_Initialize from the module's configuration; everything
// C_FindObjects and C_GetAttributeValue read is in memory by then.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "module_config.h"
#include "p11.h"
#include "remote_signature.h"
#include "token_key.h"
#include "token_object.h"

namespace zarn::pkcs11 {

struct ObjectEntry {
  TokenObject object;
  std::shared_ptr<const TokenKey> key;
};

class Token {
 public:
  // CKR_OK with the token; CKR_ARGUMENTS_BAD for a configuration that is
  // wrong, CKR_FUNCTION_FAILED when the server could not tell what it had
  // to; each with its log line.
  static CK_RV create(const std::string& configPath, std::shared_ptr<Token>& token);

  const std::string& label() const { return config_.tokenLabel; }
  SignSettings signSettings() const;

  // The account must authenticate before the token can sign: keys wait for
  // it, or the service said so.
  bool loginRequired() const;
  bool loggedIn() const;

  // The PIN is ignored, except when the account must authenticate: then it
  // is the account's password (and is wiped here).
  CK_RV logIn(CK_USER_TYPE userType, std::string pin);
  CK_RV logOut();
  // The last session is gone: the login ends with it.
  void endLogin();
  // A call was refused for want of authentication.
  void noteAuthenticationNeeded();

  std::vector<CK_OBJECT_HANDLE> find(const CK_ATTRIBUTE* search, CK_ULONG count) const;
  // Null for a handle that is no object of this token.
  std::shared_ptr<const ObjectEntry> object(CK_OBJECT_HANDLE handle) const;

 private:
  Token() = default;
  void addKeys(std::vector<TokenKey> keys);
  CK_RV authenticateWith(std::string& password);

  ModuleConfig config_;
  std::string libraryConfig_;  // the client configuration the library is given

  mutable std::mutex mutex_;
  std::vector<std::shared_ptr<const ObjectEntry>> objects_;  // handle = index + 1
  std::vector<KeyConfig> waiting_;
  bool loggedIn_ = false;
  bool authenticationNeeded_ = false;

  std::mutex loginMutex_;  // one login at a time, held over its server calls
};

}  // namespace zarn::pkcs11
