// The Qt application object and working directory of one exported call.
#pragma once

#include <QCoreApplication>
#include <memory>

namespace zarn {

// A host that owns a QCoreApplication keeps it; for a host without one, the
// context creates one for the call and destroys it at the end. Either way the
// current directory becomes the host executable's directory (and stays so).
// Objects with thread affinity (network managers, timers) must be gone before
// the context is destroyed.
class LibraryContext {
 public:
  LibraryContext();
  ~LibraryContext();
  LibraryContext(const LibraryContext&) = delete;
  LibraryContext& operator=(const LibraryContext&) = delete;

  // False when creating the application object threw.
  bool isValid() const { return !failed_; }
  bool ownsApplication() const { return ownsApp_; }

 private:
  std::unique_ptr<QCoreApplication> app_;
  bool ownsApp_ = false;
  bool failed_ = false;
  // The application keeps references to both for its whole life.
  char appName_[8] = {};
  char* argv_[2] = {appName_, nullptr};
  int argc_ = 1;
};

}  // namespace zarn
