/*
 * Gives tests a HOME of their own through the process environment, and reads permission bits with
 * stat(), which follows symbolic links.
 */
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

TemporaryHome::TemporaryHome() { activate(); }

// Members go in reverse order, home_ before dir_.
TemporaryHome::~TemporaryHome() = default;

void TemporaryHome::activate() const { qputenv("HOME", QFile::encodeName(dir_.path())); }

}  // namespace zarn::test
