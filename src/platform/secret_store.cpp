#include "platform/secret_store.h"

#include <mutex>

#include "logging/log.h"
#include "platform/file_secret_store.h"
#include "platform/secret_service_store.h"
#include "platform/user_folder.h"

namespace zarn {

namespace {

std::mutex g_overrideMutex;
std::shared_ptr<SecretStore> g_override;

constexpr char kChoiceVariable[] = "ZARN_CREDENTIAL_STORE";

}  // namespace

void setSecretStoreOverride(std::shared_ptr<SecretStore> backend) {
  std::lock_guard<std::mutex> lock(g_overrideMutex);
  g_override = std::move(backend);
}

ReturnCode openSecretStore(std::shared_ptr<SecretStore>& out) {
  {
    std::lock_guard<std::mutex> lock(g_overrideMutex);
    if (g_override) {
      out = g_override;
      return Ok;
    }
  }
  const QString choice = qEnvironmentVariable(kChoiceVariable);
  if (choice == QLatin1String("secret-service")) {
    out = std::make_shared<SecretServiceStore>();
    return Ok;
  }
  if (choice == QLatin1String("file")) {
    out = std::make_shared<FileSecretStore>(zarnFolderPath());
    return Ok;
  }
  if (!qEnvironmentVariableIsEmpty(kChoiceVariable)) {
    ZLOG_ERROR() << "Unknown credential store" << choice << "in" << kChoiceVariable
                 << "- expected \"secret-service\" or \"file\"";
    return AccountError;
  }
  if (SecretServiceStore::answers()) {
    ZLOG_DEBUG() << "Credential store:"
                 << "secret-service";
    out = std::make_shared<SecretServiceStore>();
    return Ok;
  }
  const QString folder = zarnFolderPath();
  ZLOG_WARN() << "No Secret Service answers on the session bus; persisted passwords are kept"
              << "in the encrypted file store under" << folder << "- set" << kChoiceVariable
              << "to \"file\" or \"secret-service\" to choose explicitly";
  out = std::make_shared<FileSecretStore>(folder);
  return Ok;
}

}  // namespace zarn
