#include "crypto/openssl_errors.h"

#include <openssl/err.h>

#include <QString>

#include "logging/log.h"

namespace zarn {

bool logOpenSslErrors(const char* function, int result, int expected) {
  if (result == expected) {
    return true;
  }
  // The oldest error is the cause; later ones are consequences of it.
  const unsigned long code = ERR_get_error();
  char text[256] = {};
  ERR_error_string_n(code, text, sizeof text);
  ERR_clear_error();
  ZLOG_ERROR() << "OpenSSL error from" << function;
  ZLOG_ERROR() << "OpenSSl error messages:" << QString::fromLatin1(text);
  return false;
}

}  // namespace zarn
