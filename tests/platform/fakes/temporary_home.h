// Points HOME at a fresh temporary directory for the life of the object, so
// that everything kept under "~/.zarn" starts empty and stays private to the
// test.
#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include "scoped_variable.h"

namespace zarn::test {

// The permission bits (st_mode & 07777) of a path, or -1 when it is missing.
int fileMode(const QString& path);

class TemporaryHome {
 public:
  TemporaryHome();
  ~TemporaryHome();
  TemporaryHome(const TemporaryHome&) = delete;
  TemporaryHome& operator=(const TemporaryHome&) = delete;

  bool isValid() const { return dir_.isValid(); }
  QString path() const { return dir_.path(); }
  QString zarnFolder() const { return dir_.path() + QStringLiteral("/.zarn"); }
  // Points HOME somewhere else while the object still owns its directory.
  void activate() const;

 private:
  QTemporaryDir dir_;
  ScopedVariable home_{"HOME", nullptr};
};

}  // namespace zarn::test
