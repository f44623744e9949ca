#include "config/configuration_set.h"

#include <new>

#include "config/validation.h"
#include "core/io_argument_set.h"
#include "logging/log.h"

namespace zarn {

namespace {

constexpr const char* kKeyNames[kConfigKeyCount] = {
    "SIGNING_SERVER_URL", "AUTH_SERVER_URL", "AUTH_API_VER", "WEB_API_DEF",
    "LOG_LEVEL",          "ACCOUNT_NAME",    "SERVER_CERT",  "ORIGIN",
};

// Checked in this order; the first missing one is the one reported.
constexpr ConfigKey kMandatoryKeys[] = {ConfigKey::SigningServerUrl, ConfigKey::AuthServerUrl,
                                        ConfigKey::AuthApiVer, ConfigKey::ServerCert};

bool isKnownKey(int key) { return key >= 0 && key < kConfigKeyCount; }

QString keyText(ConfigKey key) { return QString::fromLatin1(configKeyName(key)); }

}  // namespace

const char* configKeyName(ConfigKey key) {
  const int index = static_cast<int>(key);
  return isKnownKey(index) ? kKeyNames[index] : "";
}

ConfigurationSet::ConfigurationSet(const QString& path) : QSettings(path, QSettings::IniFormat) {}

ConfigurationSet::~ConfigurationSet() = default;

ReturnCode ConfigurationSet::loadValues() {
  // Top-level keys only: QSettings files them under its general section, so
  // a key written below a section header is not found.
  for (ConfigKey key : kMandatoryKeys) {
    const QVariant found = value(keyText(key), QVariant());
    if (found.isNull() || !found.isValid()) {
      ZLOG_ERROR() << "Configuration value for" << keyText(key) << "is missing!";
      return InvalidConfiguration;
    }
  }
  ZLOG_DEBUG() << "Mandatory configuration fields set";
  for (int i = 0; i < kConfigKeyCount; ++i) {
    values_[static_cast<std::size_t>(i)] = value(QString::fromLatin1(kKeyNames[i]), QVariant());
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
  ZARN_RETURN_IF_FAILED(checkFileArgument(*configFileArgument));

  std::unique_ptr<ConfigurationSet> configuration;
  try {
    configuration = std::make_unique<ConfigurationSet>(configFileArgument->value.toString());
  } catch (const std::bad_alloc&) {
    ZLOG_FATAL() << "Cannot allocate memory for configuration values";
    return AllocationFailed;
  }
  ZARN_RETURN_IF_FAILED(configuration->loadValues());

  if (checkUrl(*configuration->configValue(ConfigKey::SigningServerUrl)) != Ok) {
    ZLOG_ERROR() << "Invalid value for configuration value:"
                 << keyText(ConfigKey::SigningServerUrl);
    return InvalidConfiguration;
  }
  ZLOG_DEBUG() << "Signing server address OK";

  const QString level = configuration->text(ConfigKey::LogLevel);
  if (!level.isEmpty()) {
    ZARN_RETURN_IF_FAILED(log::setLevelByName(level));
  }

  *out = std::move(configuration);
  ZLOG_DEBUG() << "Finished reading ini file.";
  return Ok;
}

}  // namespace zarn
