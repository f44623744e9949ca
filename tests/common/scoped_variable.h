#pragma once

#include <QByteArray>
#include <QtGlobal>

namespace zarn::test {

// Sets an environment variable (or, with a null value, unsets it) for the
// life of the object; what was there before, a value or nothing, comes back
// when it goes.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const char* value)
      : name_(name), previous_(qgetenv(name)), had_(qEnvironmentVariableIsSet(name)) {
    if (value == nullptr) {
      qunsetenv(name);
    } else {
      qputenv(name, value);
    }
  }
  ScopedVariable(const char* name, const QByteArray& value)
      : ScopedVariable(name, value.constData()) {}
  ~ScopedVariable() {
    if (had_) {
      qputenv(name_, previous_);
    } else {
      qunsetenv(name_);
    }
  }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  const char* name_;
  QByteArray previous_;
  bool had_;
};

}  // namespace zarn::test
