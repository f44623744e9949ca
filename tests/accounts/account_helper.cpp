// A separate process for the concurrency tests. Its HOME is the test's.
//   account_helper add PREFIX COUNT   adds PREFIX0 .. PREFIX<COUNT-1>
//   account_helper protect TEXT       prints the protected TEXT in Base64
#include <cstdio>
#include <cstring>

#include "accounts/account_container.h"
#include "platform/data_protection.h"

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "add") == 0) {
    const QString prefix = QString::fromUtf8(argv[2]);
    const int count = QByteArray(argv[3]).toInt();
    for (int i = 0; i < count; ++i) {
      zarn::AccountContainer container;
      if (container.addAccount(prefix + QString::number(i)) != zarn::Ok) {
        std::fprintf(stderr, "adding %s%d failed\n", argv[2], i);
        return 1;
      }
    }
    return 0;
  }
  if (argc == 3 && std::strcmp(argv[1], "protect") == 0) {
    QByteArray sealed;
    if (zarn::protectData(QByteArray(argv[2]), sealed) != zarn::Ok) {
      return 1;
    }
    std::fputs(sealed.toBase64().constData(), stdout);
    return 0;
  }
  std::fprintf(stderr, "usage: account_helper add PREFIX COUNT | protect TEXT\n");
  return 2;
}
