// The module of this process between C_Initialize and C_Finalize: the token
// (none when no configuration is named) and its sessions. A calling thread
// holds a reference for the length of its call, so C_Finalize from another
// thread never frees what a call still uses.
//
// A child process inherits the parent's module but may not use it (its
// locks and sessions belong to the parent's threads): in a child the module
// counts as not initialised, and its C_Initialize starts a new one.
#pragma once

#include <sys/types.h>

#include <memory>

#include "p11.h"
#include "session_table.h"
#include "token.h"

namespace zarn::pkcs11 {

class Module {
 public:
  static CK_RV initialize(CK_VOID_PTR initArgs);
  static CK_RV finalize(CK_VOID_PTR reserved);
  // Null before C_Initialize in this process.
  static std::shared_ptr<Module> current();

  Module(pid_t pid, std::shared_ptr<Token> token) : pid_(pid), token_(std::move(token)) {}

  // Null when no configuration was named: the slot then has no token.
  const std::shared_ptr<Token>& token() const { return token_; }
  SessionTable& sessions() { return sessions_; }
  pid_t pid() const { return pid_; }

 private:
  const pid_t pid_;
  const std::shared_ptr<Token> token_;
  SessionTable sessions_;
};

}  // namespace zarn::pkcs11
