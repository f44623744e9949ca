// The module of this process between C_Initialize and C_Finalize: its
// tokens, one slot each (one empty slot when no configuration is named),
// and the sessions. A calling thread
// holds a reference for the length of its call, so C_Finalize from another
// thread never frees what a call still uses.
//
// A child process inherits the parent's module but may not use it (its
// locks and sessions belong to the parent's threads): in a child the module
// counts as not initialised, and its C_Initialize starts a new one.
#pragma once

#include <sys/types.h>

#include <memory>
#include <vector>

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

  Module(pid_t pid, std::shared_ptr<catalogue::KeyCatalogue> catalogue,
         std::vector<std::shared_ptr<Token>> tokens)
      : pid_(pid), catalogue_(std::move(catalogue)), tokens_(std::move(tokens)) {}

  // The slots: one per token, or the one empty slot.
  CK_ULONG slotCount() const { return tokens_.empty() ? 1 : tokens_.size(); }
  bool validSlot(CK_SLOT_ID slot) const { return slot < slotCount(); }
  // Null for a slot without a token (or no such slot).
  std::shared_ptr<Token> token(CK_SLOT_ID slot) const {
    return slot < tokens_.size() ? tokens_[slot] : nullptr;
  }
  bool hasTokens() const { return !tokens_.empty(); }
  const std::vector<std::shared_ptr<Token>>& tokens() const { return tokens_; }
  SessionTable& sessions() { return sessions_; }
  pid_t pid() const { return pid_; }

 private:
  const pid_t pid_;
  const std::shared_ptr<catalogue::KeyCatalogue> catalogue_;
  const std::vector<std::shared_ptr<Token>> tokens_;
  SessionTable sessions_;
};

}  // namespace zarn::pkcs11
