// The module's configuration file as sections of "KEY = VALUE" entries, read
// by libzarn (zarn_parse_ini) in the grammar of its client configuration
// files, so that every file a user writes for this system follows one
// grammar. Lines starting with "#" are comments too.
//
// On top of that grammar the module is strict, since its file is written by
// hand and a mistake must not pass unnoticed: a line that is neither a
// header, a comment nor a key = value pair, a header without its "]", a key
// given twice in a section, a section given twice, a value that is a list
// or in the type notation, and control characters in a name or value are
// refused with the line number.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace zarn::catalogue {

struct IniSection {
  std::string name;  // "" for the keys above the first header
  int line = 0;      // of the header
  std::vector<std::pair<std::string, std::string>> entries;  // in file order

  // The value of `key`, or nullptr when the section does not have it.
  const std::string* find(const std::string& key) const;
};

// The sections in file order, the top-level one first (possibly empty).
// False with `error` set for text that is not such a file, or when libzarn
// is not loaded.
bool parseIni(const std::string& text, std::vector<IniSection>& sections, std::string& error);

}  // namespace zarn::catalogue
