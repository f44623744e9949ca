#include <stdio.h>

#include "zarn.h"

int main(int argc, char** argv) {
  if (argc < 3) return 1;
  const char* config = argv[1]; /* the client configuration (INI) */
  const char* guid = argv[2];   /* the sign operation */
  static const unsigned char data[] = {'h', 'e', 'l', 'l', 'o'};
  char* result = NULL;
  int code = 0;
  const int status = zarn_sign_binary(config, guid, NULL, NULL, data, sizeof data, &result,
                                      "hello.txt", sizeof data, &code);
  if (status == ZARN_STATUS_OK || status == ZARN_STATUS_PENDING) {
    printf("%s\n", result); /* the sign request document, with "public_key" when done */
    zarn_free(result);
  } else {
    fprintf(stderr, "signing failed: 0x%08X %s: %s\n", (unsigned)code, zarn_code_message(code),
            zarn_last_error());
  }
  return status;
}
