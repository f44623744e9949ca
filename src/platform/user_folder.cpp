#include "platform/user_folder.h"

#include <sys/stat.h>
#include <QDir>
#include <QFile>
#include <cerrno>

namespace zarn {

QString zarnFolderPath() {
  return QDir::toNativeSeparators(QDir::homePath() + QStringLiteral("/.zarn"));
}

int ensureZarnFolder(const QString& folder) {
  const QByteArray path = QFile::encodeName(folder);
  if (::mkdir(path.constData(), S_IRWXU) == 0) {
    return 0;
  }
  const int error = errno;
  struct stat info {};
  if (error == EEXIST && ::stat(path.constData(), &info) == 0) {
    return S_ISDIR(info.st_mode) ? 0 : ENOTDIR;
  }
  return error;
}

}  // namespace zarn
