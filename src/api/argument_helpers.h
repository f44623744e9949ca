// Turning the C arguments of the exported functions into argument values.
#pragma once

#include <QString>
#include <QVariant>

namespace zarn {

// A null pointer gives an invalid value, which registration refuses.
inline QVariant textArgument(const char* text) {
  return text == nullptr ? QVariant() : QVariant(QString::fromUtf8(text));
}

// Numbers are read through their pointer; a null pointer is absent.
inline QVariant numberArgument(const unsigned int* value) {
  return value == nullptr ? QVariant() : QVariant(static_cast<qulonglong>(*value));
}

// The account functions read a null string as empty.
inline QString textOrEmpty(const char* text) {
  return text == nullptr ? QString() : QString::fromUtf8(text);
}

}  // namespace zarn
