/*
 * Fills a hash with the top-level keys of a text: the grammar's parser calls a visitor, which
 * follows the current section and stores entries while that section is general. List and typed
 * values keep only their kind, with empty text.
 */
#include "config/ini_reader.h"

#include "config/ini_grammar.h"

namespace zarn {

namespace {

// The explicit length keeps embedded zeros and lone surrogates as they are.
QString toQString(const std::u16string& text) {
  return QString(reinterpret_cast<const QChar*>(text.data()), static_cast<int>(text.size()));
}

// Keeps the entries of the general section, the later of a key given twice.
class GeneralSection : public ini::Visitor {
 public:
  explicit GeneralSection(QHash<QString, IniValue>* values) : values_(values) {}

  // A later general header switches storing on again, so keys from separate general sections end
  // up in one hash.
  bool section(const ini::Section& section) override {
    inGeneral_ = section.general;
    return true;
  }

  bool entry(const ini::Entry& entry) override {
    if (!inGeneral_) return true;
    IniValue value;
    switch (entry.kind) {
      case ini::ValueKind::Text:
        value.text = toQString(entry.text);
        break;
      case ini::ValueKind::List:
        value.kind = IniValue::Kind::List;
        break;
      case ini::ValueKind::Typed:
        value.kind = IniValue::Kind::Typed;
        break;
    }
    values_->insert(toQString(entry.key), value);
    return true;
  }

  bool unrecognised(int) override { return true; }

 private:
  QHash<QString, IniValue>* values_;
  bool inGeneral_ = true;
};

}  // namespace

QHash<QString, IniValue> readIniGeneralSection(const QByteArray& content) {
  QHash<QString, IniValue> values;
  GeneralSection visitor(&values);
  ini::parse(content.constData(), static_cast<std::size_t>(content.size()), ini::Options{},
             visitor);
  return values;
}

}  // namespace zarn
