#pragma once

#include <QDir>
#include <QString>

namespace zarn::test {

// Makes a folder the current directory for the life of the object; the one
// before comes back when it goes, also when an assertion ends the test
// early, so that no later test runs somewhere else.
class ScopedCurrentDir {
 public:
  explicit ScopedCurrentDir(const QString& path)
      : previous_(QDir::currentPath()), entered_(QDir::setCurrent(path)) {}
  ~ScopedCurrentDir() { QDir::setCurrent(previous_); }
  ScopedCurrentDir(const ScopedCurrentDir&) = delete;
  ScopedCurrentDir& operator=(const ScopedCurrentDir&) = delete;

  bool entered() const { return entered_; }

 private:
  QString previous_;
  bool entered_;
};

}  // namespace zarn::test
