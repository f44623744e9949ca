// Seals a plain file the way the fuzz home protects its account container
// (the fixed key of fuzz_support.cpp), for seeds of fuzz_container_bytes:
//   zarn_seal_seed PLAIN SEALED
#include <QFile>
#include <cstdio>

#include "fuzz_support.h"
#include "platform/data_protection.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s PLAIN SEALED\n", argv[0]);
    return 2;
  }
  zarn::fuzz::fuzzHome();
  QFile in(QFile::decodeName(argv[1]));
  if (!in.open(QIODevice::ReadOnly)) return 1;
  QByteArray sealed;
  if (zarn::protectData(in.readAll(), sealed) != zarn::Ok) return 1;
  QFile out(QFile::decodeName(argv[2]));
  if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) return 1;
  return out.write(sealed) == sealed.size() ? 0 : 1;
}
