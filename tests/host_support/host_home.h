#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include "scoped_variable.h"

namespace zarn::test {

// A fresh home directory for one test: HOME points at a temporary directory,
// the credential store is the file store (no D-Bus session in host tests),
// the library logs to the folder "logs" in it (ZARN_LOG_DIR), so that a test
// reads its own log, and a request that gets no answer ends after 20 s, not
// after the library's two minutes. The variables get their previous values
// back when it goes.
class HostHome {
 public:
  HostHome();
  HostHome(const HostHome&) = delete;
  HostHome& operator=(const HostHome&) = delete;

  QString path() const { return dir_.path(); }
  // The account container file of this home.
  QString containerPath() const;
  // The library's log folder during the test.
  QString logDir() const;

 private:
  QTemporaryDir dir_;
  ScopedVariable home_;
  ScopedVariable store_{"ZARN_CREDENTIAL_STORE", "file"};
  ScopedVariable logDir_;
  ScopedVariable requestTimeout_{"ZARN_REQUEST_TIMEOUT_MS", "20000"};
};

}  // namespace zarn::test
