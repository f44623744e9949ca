// A strict reader of the module's configuration file: "KEY = VALUE" lines
// at the top and under "[section]" headers, "#" and ";" comment lines, a
// value optionally in double quotes. Anything else is refused with its line
// number, and so is a key given twice in one section or a section given twice.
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
// False with `error` set for text that is not such a file.
bool parseIni(const std::string& text, std::vector<IniSection>& sections, std::string& error);

}  // namespace zarn::catalogue
