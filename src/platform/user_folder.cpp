#include "platform/user_folder.h"

#include <sys/stat.h>
#include <unistd.h>
#include <QDir>
#include <QFile>
#include <cerrno>

#include "logging/log.h"
#include "platform/private_file.h"

namespace zarn {

QString zarnFolderPath() {
  return QDir::toNativeSeparators(QDir::homePath() + QStringLiteral("/.zarn"));
}

int ensureZarnFolder(const QString& folder) {
  const QByteArray path = QFile::encodeName(folder);
  // lstat, not stat: a link would let whoever controls its target read and
  // replace the credentials. The folder is looked at first: every call
  // comes here, and it is nearly always there already.
  struct stat info {};
  if (::lstat(path.constData(), &info) != 0) {
    if (errno != ENOENT) {
      return errno;
    }
    if (::mkdir(path.constData(), S_IRWXU) == 0) {
      return 0;
    }
    // Made by someone else meanwhile: looked at as if it had been there.
    if (errno != EEXIST || ::lstat(path.constData(), &info) != 0) {
      return errno;
    }
  }
  if (S_ISLNK(info.st_mode)) {
    ZLOG_ERROR() << "The credentials folder" << folder
                 << "is not used: it is a symbolic link. Replace it with a folder of your own.";
    return ELOOP;
  }
  if (info.st_uid != ::geteuid()) {
    ZLOG_ERROR() << "The credentials folder" << folder
                 << QStringLiteral("is not used: it is owned by user id %1, not by this user (%2)")
                        .arg(info.st_uid)
                        .arg(::geteuid())
                        .toUtf8()
                        .constData();
    return kOwnedByAnotherUser;
  }
  if (!S_ISDIR(info.st_mode)) {
    return ENOTDIR;
  }
  const mode_t mode = info.st_mode & 07777;
  if ((mode & (S_IRWXG | S_IRWXO)) != 0) {
    if (::chmod(path.constData(), S_IRWXU) != 0) {
      return errno;
    }
    ZLOG_WARN() << "The credentials folder" << folder
                << QStringLiteral("was open to other users (mode %1); it is now 700")
                       .arg(mode, 0, 8)
                       .toUtf8()
                       .constData();
  }
  return 0;
}

bool folderIsRefused(int error) { return error == ELOOP || error == kOwnedByAnotherUser; }

}  // namespace zarn
