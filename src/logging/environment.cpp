/*
 * Each function looks the variable up anew with std::getenv, and no result points into the
 * environment.
 */
#include "logging/environment.h"

#include <cstdlib>

namespace zarn {

QByteArray environmentBytes(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? QByteArray(value) : QByteArray();
}

QString environmentText(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? QString::fromLocal8Bit(value) : QString();
}

bool environmentIsEmpty(const char* name) {
  const char* value = std::getenv(name);
  // The null test comes first so that an unset variable is not dereferenced.
  return value == nullptr || *value == '\0';
}

}  // namespace zarn
