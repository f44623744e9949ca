#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

namespace zarn::test {

// A fresh home directory for one test: HOME points at a temporary directory
// and the credential store is the file store (no D-Bus session in host
// tests). Both variables get their previous values back when it goes.
class HostHome {
 public:
  HostHome();
  ~HostHome();
  HostHome(const HostHome&) = delete;
  HostHome& operator=(const HostHome&) = delete;

  QString path() const { return dir_.path(); }
  // The account container file of this home.
  QString containerPath() const;

 private:
  QTemporaryDir dir_;
  QByteArray previousHome_;
  QByteArray previousStore_;
  bool hadHome_ = false;
  bool hadStore_ = false;
};

}  // namespace zarn::test
