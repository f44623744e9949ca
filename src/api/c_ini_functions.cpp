// zarn_parse_ini(): the client configuration's INI grammar for hosts that
// read INI files of their own.
#include <string>

#include "config/ini_grammar.h"
#include "config/utf16_text.h"
#include "core/return_code.h"
#include "zarn.h"

namespace {

// Hands each part to the caller's callback as a zarn_ini_item.
class CallbackVisitor : public zarn::ini::Visitor {
 public:
  CallbackVisitor(zarn_ini_callback callback, void* context)
      : callback_(callback), context_(context) {}

  bool section(const zarn::ini::Section& section) override {
    const std::string name = zarn::toUtf8(section.name);
    const std::string none;
    zarn_ini_item item = itemOf(ZARN_INI_SECTION, section.line, name, none);
    item.flags = (section.general ? ZARN_INI_GENERAL : 0) | (section.closed ? ZARN_INI_CLOSED : 0);
    return callback_(&item, context_) == 0;
  }

  bool entry(const zarn::ini::Entry& entry) override {
    const std::string key = zarn::toUtf8(entry.key);
    const std::string value = zarn::toUtf8(entry.text);
    zarn_ini_item item = itemOf(ZARN_INI_ENTRY, entry.line, key, value);
    item.value_kind = entry.kind == zarn::ini::ValueKind::List    ? ZARN_INI_LIST
                      : entry.kind == zarn::ini::ValueKind::Typed ? ZARN_INI_TYPED
                                                                  : ZARN_INI_TEXT;
    return callback_(&item, context_) == 0;
  }

  bool unrecognised(int line) override {
    const std::string none;
    const zarn_ini_item item = itemOf(ZARN_INI_UNRECOGNISED, line, none, none);
    return callback_(&item, context_) == 0;
  }

 private:
  // The item points into `name` and `value`, which must outlive it.
  static zarn_ini_item itemOf(int type, int line, const std::string& name,
                              const std::string& value) {
    zarn_ini_item item{};
    item.size = sizeof item;
    item.type = type;
    item.line = line;
    item.name = name.c_str();
    item.name_length = name.size();
    item.value = value.c_str();
    item.value_length = value.size();
    item.value_kind = ZARN_INI_TEXT;
    return item;
  }

  zarn_ini_callback callback_;
  void* context_;
};

}  // namespace

extern "C" {

int zarn_parse_ini(const char* text, size_t length, int options, zarn_ini_callback callback,
                   void* context, int* code) {
  const bool usable = callback != nullptr && (text != nullptr || length == 0) &&
                      (options & ~ZARN_INI_HASH_COMMENTS) == 0;
  if (code != nullptr) *code = static_cast<int>(usable ? zarn::Ok : zarn::InvalidInput);
  if (!usable) return ZARN_STATUS_FAILED;
  zarn::ini::Options chosen;
  chosen.hashComments = (options & ZARN_INI_HASH_COMMENTS) != 0;
  CallbackVisitor visitor(callback, context);
  zarn::ini::parse(text != nullptr ? text : "", length, chosen, visitor);
  return ZARN_STATUS_OK;
}

}  // extern "C"
