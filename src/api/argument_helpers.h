// Turning the C arguments of the exported functions into argument values.
#pragma once

#include <QString>
#include <QVariant>
#include <cstdint>
#include <optional>

namespace zarn {

// A null pointer gives an invalid value, which registration refuses.
inline QVariant textArgument(const char* text) {
  return text == nullptr ? QVariant() : QVariant(QString::fromUtf8(text));
}

// Numbers are read through their pointer; a null pointer is absent.
inline QVariant numberArgument(const unsigned int* value) {
  return value == nullptr ? QVariant() : QVariant(static_cast<qulonglong>(*value));
}

// A C caller's numbers come by value.
inline QVariant numberArgument(std::uint64_t value) {
  return QVariant(static_cast<qulonglong>(value));
}

// Pointers whose target is read as it is registered: a null one is absent.
inline std::optional<std::uint64_t> lengthArgument(const unsigned int* length) {
  return length == nullptr ? std::nullopt : std::optional<std::uint64_t>(*length);
}

// The account functions read a null string as empty.
inline QString textOrEmpty(const char* text) {
  return text == nullptr ? QString() : QString::fromUtf8(text);
}

}  // namespace zarn
