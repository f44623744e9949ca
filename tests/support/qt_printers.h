// Lets GoogleTest print Qt's text types as text in failure messages instead
// of as raw bytes.
#pragma once

#include <QByteArray>
#include <QString>
#include <ostream>

// Qt's classes live in the global namespace, so these are found by
// argument-dependent lookup.
inline void PrintTo(const QString& text, std::ostream* os) {
  *os << '"' << text.toStdString() << '"';
}

inline void PrintTo(const QByteArray& bytes, std::ostream* os) {
  *os << "QByteArray(\"" << bytes.toStdString() << "\")";
}
