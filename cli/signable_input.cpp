#include "signable_input.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QFileInfo>
#include <limits>

#include "library_call.h"

namespace zarn::cli {

namespace {

// A zero-length file cannot be mapped, but it is still data the library must
// get a valid pointer for.
const unsigned char kNoBytes[1] = {0};

}  // namespace

SignableInput::~SignableInput() {
  if (mapped_ != nullptr) {
    file_.unmap(mapped_);
  }
}

bool SignableInput::open(const QString& path) {
  if (path == QLatin1String("-")) {
    fileName_ = QStringLiteral("stdin");
    struct stat info {};
    if (fstat(STDIN_FILENO, &info) == 0 && S_ISREG(info.st_mode) &&
        file_.open(STDIN_FILENO, QIODevice::ReadOnly)) {
      return mapOpenFile(QStringLiteral("standard input"));
    }
    QFile in;
    if (!in.open(STDIN_FILENO, QIODevice::ReadOnly)) {
      reportError(QStringLiteral("cannot read standard input: %1").arg(in.errorString()));
      return false;
    }
    buffer_ = in.readAll();
    if (static_cast<unsigned long long>(buffer_.size()) >
        std::numeric_limits<unsigned int>::max()) {
      reportError(QStringLiteral("standard input is larger than 4 GiB, which cannot be signed"));
      return false;
    }
    data_ =
        buffer_.isEmpty() ? kNoBytes : reinterpret_cast<const unsigned char*>(buffer_.constData());
    size_ = static_cast<unsigned int>(buffer_.size());
    return true;
  }

  const QFileInfo info(path);
  fileName_ = info.fileName();
  if (!info.isFile()) {
    reportError(QStringLiteral("'%1' is not a file").arg(path));
    return false;
  }
  file_.setFileName(info.absoluteFilePath());
  if (!file_.open(QIODevice::ReadOnly)) {
    reportError(QStringLiteral("cannot open '%1': %2").arg(path, file_.errorString()));
    return false;
  }
  return mapOpenFile(path);
}

bool SignableInput::mapOpenFile(const QString& shownName) {
  const qint64 length = file_.size();
  if (length > static_cast<qint64>(std::numeric_limits<unsigned int>::max())) {
    reportError(QStringLiteral("'%1' is larger than 4 GiB, which cannot be signed").arg(shownName));
    return false;
  }
  if (length == 0) {
    data_ = kNoBytes;
    size_ = 0;
    return true;
  }
  mapped_ = file_.map(0, length);
  if (mapped_ == nullptr) {
    reportError(QStringLiteral("cannot map '%1': %2").arg(shownName, file_.errorString()));
    return false;
  }
  data_ = mapped_;
  size_ = static_cast<unsigned int>(length);
  return true;
}

}  // namespace zarn::cli
