// What one exported call needs of the process it runs in, taken without
// changing it: no Qt application object is made (a host's own is left
// alone; one made here would set the process's locale from the environment
// for good and abort hosts whose real and effective ids differ), and the
// current directory is never changed. Paths that a call reads relative to
// the host executable are resolved against its directory explicitly.
#pragma once

#include <QString>

namespace zarn {

class LibraryContext {
 public:
  LibraryContext() = delete;

  // The directory of the host executable (from /proc/self/exe), without a
  // final "/"; "" when it cannot be read.
  static const QString& executableDir();
  // A relative path made absolute against executableDir() (against the
  // current directory when that is unknown); "" and absolute paths stay as
  // they are. Wildcards are kept.
  static QString resolvePath(const QString& path);
};

}  // namespace zarn
