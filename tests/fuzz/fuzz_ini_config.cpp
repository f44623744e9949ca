// The client configuration: the INI grammar (as the library and the hosts
// that read their own INI files through zarn_parse_ini use it), the reader
// of the general section, and reading and checking a configuration file as
// every call does.
#include <QFile>
#include <memory>

#include "config/configuration_set.h"
#include "config/ini_grammar.h"
#include "config/ini_reader.h"
#include "config/utf16_text.h"
#include "core/io_argument_set.h"
#include "fuzz_support.h"

using namespace zarn;

namespace {

// The lines of the items grow and stay within the text; every name and value
// comes out as valid UTF-8.
class CheckedItems : public ini::Visitor {
 public:
  explicit CheckedItems(int lines) : lines_(lines) {}

  bool section(const ini::Section& section) override {
    checkLine(section.line);
    checkUtf8(section.name);
    return true;
  }
  bool entry(const ini::Entry& entry) override {
    checkLine(entry.line);
    checkUtf8(entry.key);
    checkUtf8(entry.text);
    if (entry.kind != ini::ValueKind::Text && !entry.text.empty()) {
      fuzz::fail("a list or typed value has no text");
    }
    return true;
  }
  bool unrecognised(int line) override {
    checkLine(line);
    return true;
  }

 private:
  void checkLine(int line) {
    if (line < last_ || line > lines_) fuzz::fail("item lines grow within the text");
    last_ = line;
  }
  static void checkUtf8(const std::u16string& text) {
    const std::string utf8 = toUtf8(text);
    if (QString::fromUtf8(utf8.data(), static_cast<int>(utf8.size())).toUtf8() !=
        QByteArray(utf8.data(), static_cast<int>(utf8.size()))) {
      fuzz::fail("names and values are valid UTF-8");
    }
  }

  int lines_;
  int last_ = 1;
};

void checkGrammar(const QByteArray& bytes) {
  const int lines = 1 + bytes.count('\n') + bytes.count('\r') - bytes.count("\r\n");
  for (const bool hashComments : {false, true}) {
    ini::Options options;
    options.hashComments = hashComments;
    CheckedItems visitor(lines);
    ini::parse(bytes.constData(), static_cast<std::size_t>(bytes.size()), options, visitor);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::startLogCapture();
  const fuzz::FuzzHome& home = fuzz::fuzzHome();
  const QByteArray bytes = fuzz::bytesOf(data, size);
  checkGrammar(bytes);
  const QHash<QString, IniValue> values = readIniGeneralSection(bytes);

  const QString path = home.dir + QStringLiteral("/fuzz.ini");
  fuzz::writeFile(path, bytes);
  const ArgEntry entry{QVariant(path), ArgTypeId::File};
  std::unique_ptr<ConfigurationSet> configuration;
  if (readConfiguration(&entry, &configuration) != Ok) {
    return 0;
  }
  // What was accepted is plain text of the file, and fit for its use.
  for (int i = 0; i < kConfigKeyCount; ++i) {
    const ConfigKey key = static_cast<ConfigKey>(i);
    const auto found = values.constFind(QLatin1String(configKeyName(key)));
    if (found != values.constEnd() && found->kind != IniValue::Kind::Text) {
      fuzz::fail("a typed or list value is refused", QLatin1String(configKeyName(key)));
    }
    const QString text = configuration->text(key);
    if (found != values.constEnd() && text != found->text) {
      fuzz::fail("a value reads as the reader gave it", QLatin1String(configKeyName(key)));
    }
  }
  for (const QChar c : configuration->text(ConfigKey::Origin)) {
    if (c.unicode() < 0x20 || c.unicode() == 0x7F) {
      fuzz::fail("ORIGIN holds no control character");
    }
  }
  return 0;
}
