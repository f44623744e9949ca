#include <cstdio>
#include <vector>

#include "zarn.h"  // zarn_last_error() and zarn_free() serve both interfaces
#include "zarnlib.h"

int main(int argc, char** argv) {
  if (argc < 3) return 1;
  const char* config = argv[1];  // the client configuration (INI)
  const char* guid = argv[2];    // the sign operation
  std::vector<unsigned char> data = {'h', 'e', 'l', 'l', 'o'};
  const unsigned int length = static_cast<unsigned int>(data.size());
  char* result = nullptr;
  int code = 0;
  const int status = ZARN::sign_binary(config, guid, /*mechanism=*/"", /*hash=*/"", data.data(),
                                       &length, &result, "hello.txt", &length, &code);
  if (status == 0 || status == 2) {
    std::printf("%s\n", result);  // the sign request document, with "public_key" when done
    zarn_free(result);
  } else {
    std::fprintf(stderr, "signing failed: 0x%08X %s\n", static_cast<unsigned int>(code),
                 zarn_last_error());
  }
  return status;
}
