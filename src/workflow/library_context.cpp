/*
 * Looks up the host executable's directory once per process and anchors relative paths there.
 */
#include "workflow/library_context.h"

#include <QDir>
#include <QFileInfo>

namespace zarn {

const QString& LibraryContext::executableDir() {
  // An empty result is kept too, so a failed lookup is not retried.
  static const QString dir = [] {
    const QFileInfo executable(QStringLiteral("/proc/self/exe"));
    const QString target = executable.symLinkTarget();
    return target.isEmpty() ? QString() : QFileInfo(target).absolutePath();
  }();
  return dir;
}

QString LibraryContext::resolvePath(const QString& path) {
  if (path.isEmpty() || QDir::isAbsolutePath(path)) {
    return path;
  }
  // With base "/opt/app", "../etc/a.conf" becomes "/opt/etc/a.conf".
  const QString& base = executableDir();
  return QDir::cleanPath(base.isEmpty() ? QDir::current().absoluteFilePath(path)
                                        : QDir(base).absoluteFilePath(path));
}

}  // namespace zarn
