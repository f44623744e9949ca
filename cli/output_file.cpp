#include "output_file.h"

#include <QSaveFile>
#include <cstdio>

#include "library_call.h"

namespace zarn::cli {

bool writeOutput(const QString& path, const QByteArray& bytes) {
  if (path.isEmpty() || path == QLatin1String("-")) {
    const auto size = static_cast<std::size_t>(bytes.size());
    if (std::fwrite(bytes.constData(), 1, size, stdout) != size || std::fflush(stdout) != 0) {
      reportError(QStringLiteral("cannot write to standard output"));
      return false;
    }
    return true;
  }
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
    reportError(QStringLiteral("cannot write '%1': %2").arg(path, file.errorString()));
    return false;
  }
  return true;
}

}  // namespace zarn::cli
