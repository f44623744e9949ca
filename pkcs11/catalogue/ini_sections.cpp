/*
 * Hands the text to libzarn's parser, which reports each item through takeItem to a Reader. The
 * Reader applies the module's stricter rules and appends what passes to the caller's sections,
 * entries going to the section added last. The first refusal is kept as the error text and asks
 * the parser to stop. The library must be loaded beforehand, or nothing is read.
 */
#include "ini_sections.h"

#include <set>

#include "module_log.h"
#include "zarn_library.h"

namespace zarn::catalogue {

namespace {

// Compares with ASCII ranges, so the locale has no influence and letters outside ASCII are
// refused.
bool validKey(const std::string& key) {
  if (key.empty()) return false;
  for (const char c : key) {
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'))
      return false;
  }
  return true;
}

bool hasControlCharacter(const std::string& text) {
  for (const char c : text) {
    // Where char is signed, the bytes of non-ASCII UTF-8 text would be negative and count as below
    // 0x20.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) return true;
  }
  return false;
}

// Collects the items zarn_parse_ini reports; the first fault stops it.
struct Reader {
  // Must hold the top-level section before the first item comes, because front() and back() are
  // called on it unchecked.
  std::vector<IniSection>& sections;
  std::set<std::string> sectionNames;
  std::string error;

  bool fail(int line, const std::string& why) {
    error = "line " + std::to_string(line) + ": " + why;
    return false;
  }

  bool section(const zarn_ini_item& item) {
    const std::string name(item.name, item.name_length);
    if ((item.flags & ZARN_INI_CLOSED) == 0)
      return fail(item.line, "a section header must end with ']'");
    // This header adds no section and its name is not recorded, so repeating it is accepted as
    // long as nothing else has been read.
    if ((item.flags & ZARN_INI_GENERAL) != 0) {
      // The top level by its name: only where it is anyway, at the start.
      if (sections.size() > 1 || !sections.front().entries.empty())
        return fail(item.line, "[" + name + "] (the top level) may only open the file");
      return true;
    }
    if (name.empty()) return fail(item.line, "a section needs a name");
    if (hasControlCharacter(name))
      return fail(item.line, "section " + quoted(name) + " has a control character");
    if (!sectionNames.insert(name).second)
      return fail(item.line, "section " + quoted(name) + " is given twice");
    IniSection section;
    section.name = name;
    section.line = item.line;
    sections.push_back(std::move(section));
    return true;
  }

  bool entry(const zarn_ini_item& item) {
    const std::string key(item.name, item.name_length);
    const std::string value(item.value, item.value_length);
    // Comes first, so that the messages below can show the key without quoting it.
    if (!validKey(key)) return fail(item.line, quoted(key) + " is not a key name");
    if (item.value_kind == ZARN_INI_LIST)
      return fail(item.line, "the value of " + key + " is a list (a comma outside quotes)");
    if (item.value_kind == ZARN_INI_TYPED)
      return fail(item.line, "the value of " + key + " is in the type notation \"@Type(...)\"");
    if (hasControlCharacter(value))
      return fail(item.line, "the value of " + key +
                                 " has a control character (a quote not closed on its line?)");
    IniSection& section = sections.back();
    if (section.find(key) != nullptr) {
      return fail(item.line,
                  key + " is given twice" +
                      (section.name.empty() ? std::string() : " in [" + section.name + "]"));
    }
    section.entries.emplace_back(key, value);
    return true;
  }

  bool take(const zarn_ini_item& item) {
    switch (item.type) {
      case ZARN_INI_SECTION:
        return section(item);
      case ZARN_INI_ENTRY:
        return entry(item);
      default:
        return fail(item.line, "expected KEY = VALUE");
    }
  }
};

// The callback given to the library; context is the Reader on parseIni's stack, which lives for
// the whole call.
int takeItem(const zarn_ini_item* item, void* context) {
  return static_cast<Reader*>(context)->take(*item) ? 0 : 1;
}

}  // namespace

const std::string* IniSection::find(const std::string& key) const {
  for (const auto& entry : entries) {
    if (entry.first == key) return &entry.second;
  }
  return nullptr;
}

bool parseIni(const std::string& text, std::vector<IniSection>& sections, std::string& error) {
  const ZarnLibrary* library = loadedZarnLibrary();
  if (library == nullptr) {
    error = "libzarn.so.0 is not loaded to read it";
    return false;
  }
  sections.assign(1, IniSection{});
  Reader reader{sections, {}, {}};
  int code = 0;
  if (library->parseIni(text.data(), text.size(), ZARN_INI_HASH_COMMENTS, takeItem, &reader,
                        &code) != ZARN_STATUS_OK) {
    error = "libzarn.so.0 could not read it";
    return false;
  }
  // Once the library has succeeded, the reader's text alone decides: empty means that no item was
  // refused. After a refusal, sections still holds the items before it.
  error = reader.error;
  return error.empty();
}

}  // namespace zarn::catalogue
