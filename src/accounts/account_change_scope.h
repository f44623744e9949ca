// Holds the container's lock file for one change, however deeply the
// operations of that change call one another: only the outermost scope
// takes and releases the lock. It also decides what reads see: the first
// read under a new lock is one of the file, and once the lock is let go a
// container that reads per operation reads the file again.
#pragma once

#include "accounts/account_container.h"
#include "logging/log.h"

namespace zarn {

class AccountContainer::ChangeScope {
 public:
  explicit ChangeScope(AccountContainer& container) : container_(container) {
    if (container_.folderRefused_) {
      result_ = GeneralError;  // said when the container was opened
      return;
    }
    if (container_.lockDepth_ == 0) {
      const int error = container_.lock_.lock();
      if (error != 0) {
        ZLOG_ERROR() << "Could not lock the local account storage" << container_.lock_.path()
                     << "error:" << error;
        result_ = GeneralError;
        return;
      }
      // Another writer may have replaced the file since it was read.
      container_.snapshot_.reset();
      container_.removeStaleCopies();
    }
    ++container_.lockDepth_;
  }
  ~ChangeScope() {
    if (result_ == Ok && --container_.lockDepth_ == 0) {
      container_.lock_.unlock();
      if (container_.reads_ == Reads::PerOperation) {
        container_.snapshot_.reset();
      }
    }
  }
  ChangeScope(const ChangeScope&) = delete;
  ChangeScope& operator=(const ChangeScope&) = delete;

  bool locked() const { return result_ == Ok; }
  ReturnCode result() const { return result_; }

 private:
  AccountContainer& container_;
  ReturnCode result_ = Ok;
};

}  // namespace zarn
