#include "workflow/library_context.h"

#include <QDir>
#include <cstring>

namespace zarn {

LibraryContext::LibraryContext() {
  if (QCoreApplication::instance() == nullptr) {
    std::strncpy(appName_, "zarn", sizeof(appName_) - 1);
    ownsApp_ = true;
    try {
      app_ = std::make_unique<QCoreApplication>(argc_, argv_);
    } catch (...) {
      ownsApp_ = false;
      failed_ = true;
    }
  }
  // The log directory of later calls and relative paths of the configuration
  // resolve against the executable's directory.
  if (!failed_) {
    QDir::setCurrent(QCoreApplication::applicationDirPath());
  }
}

LibraryContext::~LibraryContext() {
  if (ownsApp_) {
    app_.reset();
  }
}

}  // namespace zarn
