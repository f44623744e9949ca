#include "temporary_home.h"

#include <sys/stat.h>
#include <QFile>

namespace zarn::test {

int fileMode(const QString& path) {
  struct stat info {};
  if (::stat(QFile::encodeName(path).constData(), &info) != 0) {
    return -1;
  }
  return static_cast<int>(info.st_mode & 07777);
}

TemporaryHome::TemporaryHome()
    : previous_(qgetenv("HOME")), hadPrevious_(qEnvironmentVariableIsSet("HOME")) {
  activate();
}

TemporaryHome::~TemporaryHome() {
  if (hadPrevious_) {
    qputenv("HOME", previous_);
  } else {
    qunsetenv("HOME");
  }
}

ScopedEnv::ScopedEnv(const char* name, const char* value)
    : name_(name), previous_(qgetenv(name)), had_(qEnvironmentVariableIsSet(name)) {
  if (value == nullptr) {
    qunsetenv(name);
  } else {
    qputenv(name, value);
  }
}

ScopedEnv::~ScopedEnv() {
  if (had_) {
    qputenv(name_, previous_);
  } else {
    qunsetenv(name_);
  }
}

void TemporaryHome::activate() const { qputenv("HOME", QFile::encodeName(dir_.path())); }

}  // namespace zarn::test
