// The top-level keys of a client configuration file. The syntax is that of
// QSettings' INI format (comments after ";", "[section]" headers, quotes,
// backslash escapes, line continuation, a bare comma making a list), but the
// values stay text: QSettings also decodes "@Variant(...)" and
// "@ByteArray(...)" values, and a 100-byte line could make it allocate a list
// of 2^31 elements. Here such a value is only reported as typed. Values are
// UTF-8. The grammar itself is ini_grammar.h, which the PKCS#11 module and
// the OpenSSL provider use too.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

namespace zarn {

struct IniValue {
  enum class Kind {
    Text,   // plain text, in `text`
    List,   // a bare comma made it a list of texts
    Typed,  // written in QSettings' type notation, "@Name(...)"
  };
  Kind kind = Kind::Text;
  QString text;
};

// The keys of the general section (before any section header, or under
// "[General]") with their values; a key given twice keeps the later value.
// A leading UTF-8 byte order mark is skipped. Lines that are neither a
// key=value pair, a section header nor a comment are ignored.
QHash<QString, IniValue> readIniGeneralSection(const QByteArray& content);

}  // namespace zarn
