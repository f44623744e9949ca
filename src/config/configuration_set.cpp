#include "config/configuration_set.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QHash>
#include <new>

#include "config/ini_reader.h"
#include "config/validation.h"
#include "core/file_stamp.h"
#include "core/io_argument_set.h"
#include "core/resource_errors.h"
#include "core/stamped_cache.h"
#include "logging/log.h"

namespace zarn {

namespace {

constexpr const char* kKeyNames[kConfigKeyCount] = {
    "SIGNING_SERVER_URL", "AUTH_SERVER_URL", "AUTH_API_VER", "WEB_API_DEF",
    "LOG_LEVEL",          "ACCOUNT_NAME",    "SERVER_CERT",  "ORIGIN",
};

constexpr const char* kOptionNames[] = {"RETRY_ATTEMPTS", "RETRY_TIME_LIMIT_MS",
                                        "IDEMPOTENCY_KEYS"};

// Checked in this order; the first missing one is the one reported.
constexpr ConfigKey kMandatoryKeys[] = {ConfigKey::SigningServerUrl, ConfigKey::AuthServerUrl,
                                        ConfigKey::AuthApiVer, ConfigKey::ServerCert};

// A configuration of eight short values; anything this large is no
// configuration file, and is not read into memory.
constexpr qint64 kMaxConfigurationFileSize = 1024 * 1024;

// Up to the bound, in pieces: QIODevice::read(bound) would allocate the
// whole bound for every call first (a megabyte, which the C library then
// maps and unmaps or grows and trims the heap for) to read a few hundred
// bytes. A file that grows while it is read still stops at the bound.
QByteArray readBounded(QFile& file) {
  constexpr qint64 kPieceBytes = 16 * 1024;
  QByteArray bytes;
  while (bytes.size() < kMaxConfigurationFileSize) {
    const QByteArray piece = file.read(qMin(kPieceBytes, kMaxConfigurationFileSize - bytes.size()));
    if (piece.isEmpty()) {
      break;
    }
    bytes += piece;
  }
  return bytes;
}

// Every call of a process reads the same configuration file: it is opened
// and parsed again only when it is another file or has changed since (every
// call still looks at it).
StampedCache<QHash<QString, IniValue>> g_readFiles(64);

bool isKnownKey(int key) { return key >= 0 && key < kConfigKeyCount; }

QString keyText(ConfigKey key) { return QString::fromLatin1(configKeyName(key)); }

bool hasControlCharacter(const QString& text) {
  for (const QChar c : text) {
    if (c.unicode() < 0x20 || c.unicode() == 0x7F) {
      return true;
    }
  }
  return false;
}

}  // namespace

const char* configKeyName(ConfigKey key) {
  const int index = static_cast<int>(key);
  return isKnownKey(index) ? kKeyNames[index] : "";
}

ConfigurationSet::ConfigurationSet(const QString& path) : path_(path) {}

ConfigurationSet::~ConfigurationSet() = default;

ReturnCode ConfigurationSet::loadValues(const struct stat* stamp) {
  const QByteArray native = QFile::encodeName(path_);
  QHash<QString, IniValue> found;
  // A file unchanged since this process read it is not opened again: its
  // stamp finds what was read of it.
  struct stat info {};
  const bool kept = statUnlessGiven(native.constData(), stamp, &info) && S_ISREG(info.st_mode) &&
                    g_readFiles.find(path_, info, &found);
  if (!kept) {
    const int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      const int error = errno;
      // A host out of descriptors has a good configuration all the same.
      if (isOutOfResources(error)) {
        ZLOG_ERROR() << "Cannot open" << path_ << qt_error_string(error).toUtf8().constData();
        return InternalError;
      }
      ZLOG_ERROR() << "Cannot open" << path_;
      return InvalidConfiguration;
    }
    const bool known = ::fstat(fd, &info) == 0;
    if (known && info.st_size > kMaxConfigurationFileSize) {
      ::close(fd);
      ZLOG_ERROR() << path_ << "is too big for a configuration file";
      return InvalidConfiguration;
    }
    QFile file(path_);
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
      ::close(fd);
      ZLOG_ERROR() << "Cannot open" << path_;
      return InvalidConfiguration;
    }
    // Top-level keys only: a key written below a section header is not found.
    found = readIniGeneralSection(readBounded(file));
    if (known) {
      g_readFiles.keep(path_, info, found);
    }
  }
  for (ConfigKey key : kMandatoryKeys) {
    if (!found.contains(keyText(key))) {
      ZLOG_ERROR() << "Configuration value for" << keyText(key) << "is missing!";
      return InvalidConfiguration;
    }
  }
  ZLOG_DEBUG() << "Mandatory configuration fields set";
  for (int i = 0; i < kConfigKeyCount; ++i) {
    const QString name = QString::fromLatin1(kKeyNames[i]);
    const auto entry = found.constFind(name);
    if (entry == found.constEnd()) {
      values_[static_cast<std::size_t>(i)] = QVariant();
      continue;
    }
    if (entry->kind != IniValue::Kind::Text) {
      ZLOG_ERROR() << "Configuration value for" << name
                   << "is not plain text (type notation or a list; quote a value with a comma)";
      return InvalidConfiguration;
    }
    // A key that is present never reads as null, even with an empty value.
    values_[static_cast<std::size_t>(i)] =
        entry->text.isNull() ? QString(QLatin1String("")) : entry->text;
  }
  for (const char* option : kOptionNames) {
    const QString name = QString::fromLatin1(option);
    const auto entry = found.constFind(name);
    if (entry == found.constEnd()) {
      continue;
    }
    if (entry->kind != IniValue::Kind::Text) {
      ZLOG_ERROR() << "Configuration value for" << name << "is not plain text";
      return InvalidConfiguration;
    }
    options_.insert(name, entry->text);
  }
  return Ok;
}

const QVariant* ConfigurationSet::configValue(ConfigKey key) const {
  return configValue(static_cast<int>(key));
}

const QVariant* ConfigurationSet::configValue(int key) const {
  if (!isKnownKey(key)) {
    ZLOG_ERROR() << "Unknown configuration key";
    return nullptr;
  }
  return &values_[static_cast<std::size_t>(key)];
}

QString ConfigurationSet::text(ConfigKey key) const {
  const QVariant* value = configValue(key);
  return value != nullptr ? value->toString() : QString();
}

QString ConfigurationSet::option(const char* name) const {
  return options_.value(QString::fromLatin1(name));
}

ReturnCode readConfiguration(const ArgEntry* configFileArgument,
                             std::unique_ptr<ConfigurationSet>* out) {
  if (configFileArgument == nullptr) {
    ZLOG_ERROR() << "Couldn't get config file argument from the memory.";
    return GeneralError;
  }
  if (out == nullptr) {
    ZLOG_ERROR() << "No place to store the configuration";
    return InternalError;
  }
  struct stat stamp {};
  ZARN_RETURN_IF_FAILED(checkFileArgument(*configFileArgument, &stamp));

  std::unique_ptr<ConfigurationSet> configuration;
  try {
    configuration = std::make_unique<ConfigurationSet>(configFileArgument->value.toString());
  } catch (const std::bad_alloc&) {
    ZLOG_FATAL() << "Cannot allocate memory for configuration values";
    return AllocationFailed;
  }
  ZARN_RETURN_IF_FAILED(configuration->loadValues(&stamp));

  if (checkUrl(*configuration->configValue(ConfigKey::SigningServerUrl)) != Ok) {
    ZLOG_ERROR() << "Invalid value for configuration value:"
                 << keyText(ConfigKey::SigningServerUrl);
    return InvalidConfiguration;
  }
  ZLOG_DEBUG() << "Signing server address OK";

  // The value goes into the Origin header of the token request as it is: a
  // line break (the reader decodes "\r\n" escapes) would add header lines.
  if (hasControlCharacter(configuration->text(ConfigKey::Origin))) {
    ZLOG_ERROR() << "Configuration value for" << keyText(ConfigKey::Origin)
                 << "holds a control character and cannot stand in a header";
    return InvalidConfiguration;
  }

  const QString level = configuration->text(ConfigKey::LogLevel);
  if (!level.isEmpty() && !log::setLevelByName(level)) {
    return InvalidConfiguration;  // the log has written why
  }

  *out = std::move(configuration);
  ZLOG_DEBUG() << "Finished reading ini file.";
  return Ok;
}

}  // namespace zarn
