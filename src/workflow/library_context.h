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
  LibraryContext() = default;
  LibraryContext(const LibraryContext&) = delete;
  LibraryContext& operator=(const LibraryContext&) = delete;

  // Nothing can fail any more since no application object is made; kept so
  // that the frame's check stays where a future failure would be reported.
  bool isValid() const { return true; }

  // The directory of the host executable (from /proc/self/exe), without a
  // final "/"; "" when it cannot be read.
  static const QString& executableDir();
  // A relative path made absolute against executableDir() (against the
  // current directory when that is unknown); "" and absolute paths stay as
  // they are. Wildcards are kept.
  static QString resolvePath(const QString& path);
};

}  // namespace zarn
