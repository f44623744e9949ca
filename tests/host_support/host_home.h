#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

namespace zarn::test {

// A fresh home directory for one test: HOME points at a temporary directory,
// the credential store is the file store (no D-Bus session in host tests)
// and the library logs to the folder "logs" in it (ZARN_LOG_DIR), so that a
// test reads its own log. The variables get their previous values back when
// it goes.
class HostHome {
 public:
  HostHome();
  ~HostHome();
  HostHome(const HostHome&) = delete;
  HostHome& operator=(const HostHome&) = delete;

  QString path() const { return dir_.path(); }
  // The account container file of this home.
  QString containerPath() const;
  // The library's log folder during the test.
  QString logDir() const;

 private:
  QTemporaryDir dir_;
  QByteArray previousHome_;
  QByteArray previousStore_;
  QByteArray previousLogDir_;
  bool hadHome_ = false;
  bool hadStore_ = false;
  bool hadLogDir_ = false;
};

}  // namespace zarn::test
