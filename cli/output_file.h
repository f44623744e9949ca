// Writing a document or bytes to standard output or to a file.
#pragma once

#include <QByteArray>
#include <QString>

namespace zarn::cli {

// path "" or "-" is standard output. A file is written through QSaveFile, so a
// failed or interrupted write never leaves a truncated signature behind that a
// pipeline could mistake for a good one. Reports the error itself.
bool writeOutput(const QString& path, const QByteArray& bytes);

}  // namespace zarn::cli
