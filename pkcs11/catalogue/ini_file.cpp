/*
 * Splits the text into lines and takes each trimmed line as a comment, a section header or an
 * entry. Entries go to the section added last, and the list starts with the unnamed one, so there
 * is always a section to take them. The first fault ends the reading, and sections then keeps what
 * was read before it.
 */
#include "ini_file.h"

#include <set>

namespace zarn::catalogue {

namespace {

std::string trimmed(const std::string& text) {
  const char* space = " \t\r";
  const std::size_t first = text.find_first_not_of(space);
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(space) - first + 1);
}

bool validKey(const std::string& key) {
  if (key.empty()) return false;
  for (const char c : key) {
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'))
      return false;
  }
  return true;
}

}  // namespace

const std::string* IniSection::find(const std::string& key) const {
  for (const auto& entry : entries) {
    if (entry.first == key) return &entry.second;
  }
  return nullptr;
}

bool parseIni(const std::string& text, std::vector<IniSection>& sections, std::string& error) {
  sections.assign(1, IniSection{});
  std::set<std::string> sectionNames;
  int number = 0;
  std::size_t start = 0;
  // With "<=", the text after the last newline counts as a line too, even when empty; start then
  // becomes text.size() + 1 and the loop ends.
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = trimmed(text.substr(start, end - start));
    start = end + 1;
    ++number;
    const std::string where = "line " + std::to_string(number);
    if (line.empty() || line[0] == '#' || line[0] == ';') continue;
    if (line.find('\0') != std::string::npos) {
      error = where + ": a NUL byte";
      return false;
    }
    if (line.front() == '[') {
      if (line.back() != ']') {
        error = where + ": a section header must end with ']'";
        return false;
      }
      IniSection section;
      // The line has at least two characters here, since a lone "[" does not end with "]", so the
      // subtraction cannot wrap.
      section.name = trimmed(line.substr(1, line.size() - 2));
      section.line = number;
      if (section.name.empty()) {
        error = where + ": a section needs a name";
        return false;
      }
      if (!sectionNames.insert(section.name).second) {
        error = where + ": section [" + section.name + "] is given twice";
        return false;
      }
      sections.push_back(std::move(section));
      continue;
    }
    // The first "=" divides the line, so a value may hold more of them: "A = b=c" gives A the
    // value "b=c".
    const std::size_t equals = line.find('=');
    if (equals == std::string::npos) {
      error = where + ": expected KEY = VALUE";
      return false;
    }
    const std::string key = trimmed(line.substr(0, equals));
    std::string value = trimmed(line.substr(equals + 1));
    if (!validKey(key)) {
      error = where + ": \"" + key + "\" is not a key name";
      return false;
    }
    // Trimming came before the quotes are taken off, so spaces inside them stay. The size check
    // keeps a lone quote from counting as both the opening and the closing one; it is refused
    // below.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
      value = value.substr(1, value.size() - 2);
    } else if (!value.empty() && value.front() == '"') {
      error = where + ": the quoted value of " + key + " has no closing quote";
      return false;
    }
    IniSection& section = sections.back();
    if (section.find(key) != nullptr) {
      error = where + ": " + key + " is given twice" +
              (section.name.empty() ? std::string() : " in [" + section.name + "]");
      return false;
    }
    section.entries.emplace_back(key, value);
  }
  return true;
}

}  // namespace zarn::catalogue
