// The INI grammar of the library's client configuration files, without Qt,
// so that the PKCS#11 module and the OpenSSL provider read their own files
// with the same rules (through zarn_parse_ini()).
//
// The syntax is that of QSettings' INI format: ";" starts a comment outside
// quotes, "[name]" headers ("[General]" in any case is the top level), a
// key up to the first "=" outside quotes, values with quotes, backslash
// escapes and line continuation, a bare comma making a list, "@Type(...)"
// values reported as typed and never decoded, "%XX" and "%UXXXX" in keys
// standing for one character and a backslash in a key for "/". A leading
// UTF-8 byte order mark is skipped. Texts come out as UTF-16 code units
// exactly as QString would hold them (escapes can make lone surrogates).
#pragma once

#include <cstddef>
#include <string>

namespace zarn::ini {

enum class ValueKind {
  Text,   // plain text
  List,   // a bare comma made it a list of texts; no text is given
  Typed,  // written in QSettings' type notation, "@Name(...)"; no text is given
};

struct Options {
  // A line whose first character is "#" is a comment, like one starting
  // with ";". QSettings has no such comments (there "#A=1" is the key "#A");
  // files that people write by hand often use them.
  bool hashComments = false;
};

struct Section {
  std::u16string name;   // trimmed, with the escapes of keys decoded
  bool general = false;  // "[General]": the keys below are top-level keys
  bool closed = false;   // "]" ends the header, only blanks after it
  int line = 0;
};

struct Entry {
  std::u16string key;
  ValueKind kind = ValueKind::Text;
  std::u16string text;  // for ValueKind::Text
  int line = 0;         // where the key starts
};

// Receives the parts of a text in order; a false return stops the reading.
class Visitor {
 public:
  virtual ~Visitor() = default;
  virtual bool section(const Section& section) = 0;
  virtual bool entry(const Entry& entry) = 0;
  // A line that is neither a header, a key=value pair nor a comment; the
  // library's own reader passes over it.
  virtual bool unrecognised(int line) = 0;
};

void parse(const char* data, std::size_t size, const Options& options, Visitor& visitor);

}  // namespace zarn::ini
