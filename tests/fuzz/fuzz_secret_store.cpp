// The file credential store's document once unprotected: any JSON. Reading
// answers with a number, and a password written reads back.
#include "fuzz_support.h"
#include "platform/data_protection.h"
#include "platform/file_secret_store.h"

using namespace zarn;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::startLogCapture();
  const fuzz::FuzzHome& home = fuzz::fuzzHome();
  const QString folder = home.dir + QStringLiteral("/.zarn");
  QByteArray sealed;
  // The input is sealed first so that the fuzz bytes reach the store as its unprotected document
  // instead of being turned away as a bad seal.
  if (protectData(fuzz::bytesOf(data, size), sealed) != Ok) {
    fuzz::fail("any bytes can be protected");
  }
  fuzz::writeFile(folder + QStringLiteral("/.secrets"), sealed);

  FileSecretStore store(folder);
  QByteArray secret;
  // The code is ignored because any number is an acceptable answer to an arbitrary document.
  store.read(QStringLiteral("Dorvo_ZARN_fuzzer"), secret);
  // The explicit length of 9 keeps the NUL and what follows; without it the array would end after
  // "pass".
  const QByteArray password("pass\0word", 9);
  const QString target = QStringLiteral("Dorvo_ZARN_fuzz-written");
  // Only a write that reports 0 obliges the checks below; a refused one ends the input quietly.
  if (store.write(target, QStringLiteral("fuzz-written"), QStringLiteral("An ZARN Client"),
                  password) == 0) {
    QByteArray back;
    if (store.read(target, back) != 0 || back != password) {
      fuzz::fail("a written password reads back");
    }
    if (store.remove(target) != 0 || store.read(target, back) != kSecretNotFound) {
      fuzz::fail("a removed password is gone");
    }
  }
  return 0;
}
