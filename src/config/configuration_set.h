// The client configuration of one call, read from the INI file the caller
// names.
#pragma once

#include <sys/stat.h>

#include <QHash>
#include <QString>
#include <QVariant>
#include <array>
#include <memory>

#include "core/return_code.h"

namespace zarn {

struct ArgEntry;

// Value = index into the key-name table = load order.
enum class ConfigKey : int {
  SigningServerUrl = 0,
  AuthServerUrl = 1,
  AuthApiVer = 2,
  WebApiDef = 3,
  LogLevel = 4,
  AccountName = 5,
  ServerCert = 6,
  Origin = 7,
};

inline constexpr int kConfigKeyCount = 8;

// "SIGNING_SERVER_URL", ..., "ORIGIN".
const char* configKeyName(ConfigKey key);

// Keys stand at the top level of the INI file; a key inside a section is not
// found. The file is read as UTF-8 in the syntax of QSettings' INI format,
// but every value must be plain text: QSettings' type notation
// ("@Variant(...)", "@ByteArray(...)") and bare-comma lists are refused
// rather than decoded, since decoding alone can exhaust memory.
class ConfigurationSet {
 public:
  explicit ConfigurationSet(const QString& path);
  ~ConfigurationSet();
  ConfigurationSet(const ConfigurationSet&) = delete;
  ConfigurationSet& operator=(const ConfigurationSet&) = delete;

  // Reads the file, checks the mandatory keys in order (the first missing
  // one is reported), then loads all eight values, refusing one that is not
  // plain text with a line naming its key. Ok or InvalidConfiguration.
  // With `stamp`, the file's stat() of a moment ago stands in for its own.
  ReturnCode loadValues(const struct stat* stamp = nullptr);

  // The stored value; null (with "Unknown configuration key") for a number
  // outside 0 to 7.
  const QVariant* configValue(ConfigKey key) const;
  const QVariant* configValue(int key) const;
  // The value's string form ("" for absent keys and unknown numbers).
  QString text(ConfigKey key) const;

  // The settings of the network layer that a deployment may add beside the
  // eight keys: "RETRY_ATTEMPTS", "RETRY_TIME_LIMIT_MS" and
  // "IDEMPOTENCY_KEYS". "" when absent or for another name.
  QString option(const char* name) const;

 private:
  QString path_;
  QHash<QString, QString> options_;
  std::array<QVariant, kConfigKeyCount> values_;
};

// Checks the configuration-file argument (absent: GeneralError), reads the
// file, checks SIGNING_SERVER_URL and applies LOG_LEVEL to the call's log. On success *out receives
// the set; on failure it is left untouched.
ReturnCode readConfiguration(const ArgEntry* configFileArgument,
                             std::unique_ptr<ConfigurationSet>* out);

}  // namespace zarn
