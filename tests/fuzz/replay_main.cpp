// Runs a fuzz target's inputs once each without libFuzzer: its seed corpus
// and the inputs that once broke a property, as a test of the normal and the
// sanitizer builds. Arguments are files or folders (a missing folder holds
// nothing); it fails when no input was found at all.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cstddef>
#include <cstdint>
#include <cstdio>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);

namespace {

int runFile(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    std::fprintf(stderr, "cannot read %s\n", qPrintable(path));
    return 1;
  }
  const QByteArray bytes = file.readAll();
  LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                         static_cast<std::size_t>(bytes.size()));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (LLVMFuzzerInitialize != nullptr) {
    LLVMFuzzerInitialize(&argc, &argv);
  }
  int inputs = 0;
  int failures = 0;
  for (int i = 1; i < argc; ++i) {
    const QString argument = QFile::decodeName(argv[i]);
    QStringList files;
    if (QFileInfo(argument).isDir()) {
      for (const QString& name : QDir(argument).entryList(QDir::Files, QDir::Name)) {
        files << QDir(argument).filePath(name);
      }
    } else if (QFileInfo::exists(argument)) {
      files << argument;
    }
    for (const QString& file : files) {
      failures += runFile(file);
      ++inputs;
    }
  }
  std::printf("%d inputs replayed\n", inputs);
  return inputs == 0 || failures > 0 ? 1 : 0;
}
