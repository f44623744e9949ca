// The client configuration: the INI reader, and reading and checking a
// configuration file as every call does.
#include <QFile>
#include <memory>

#include "config/configuration_set.h"
#include "config/ini_reader.h"
#include "core/io_argument_set.h"
#include "fuzz_support.h"

using namespace zarn;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::startLogCapture();
  const fuzz::FuzzHome& home = fuzz::fuzzHome();
  const QByteArray bytes = fuzz::bytesOf(data, size);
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
