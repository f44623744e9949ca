#include "platform/secret_store.h"

#include <mutex>

#include "logging/environment.h"
#include "logging/fork_safe_mutex.h"
#include "logging/log.h"
#include "platform/file_secret_store.h"
#include "platform/secret_service_store.h"
#include "platform/user_folder.h"

namespace zarn {

namespace {

ForkSafeMutex g_overrideMutex;
std::shared_ptr<SecretStore> g_override;

constexpr char kChoiceVariable[] = "ZARN_CREDENTIAL_STORE";
constexpr char kSecretServiceName[] = "secret-service";
constexpr char kFileName[] = "file";

std::shared_ptr<SecretStore> overrideStore() {
  std::lock_guard<ForkSafeMutex> lock(g_overrideMutex);
  return g_override;
}

}  // namespace

void setSecretStoreOverride(std::shared_ptr<SecretStore> backend) {
  std::lock_guard<ForkSafeMutex> lock(g_overrideMutex);
  g_override = std::move(backend);
}

ReturnCode openSecretStore(std::shared_ptr<SecretStore>& out) {
  if (std::shared_ptr<SecretStore> backend = overrideStore()) {
    out = std::move(backend);
    return Ok;
  }
  const QString choice = environmentText(kChoiceVariable);
  if (choice == QLatin1String(kSecretServiceName)) {
    out = std::make_shared<SecretServiceStore>();
    return Ok;
  }
  if (choice == QLatin1String(kFileName)) {
    out = std::make_shared<FileSecretStore>(zarnFolderPath());
    return Ok;
  }
  if (!environmentIsEmpty(kChoiceVariable)) {
    ZLOG_ERROR() << "Unknown credential store" << choice << "in" << kChoiceVariable
                 << "- expected \"secret-service\" or \"file\"";
    return AccountError;
  }
  if (SecretServiceStore::answers()) {
    ZLOG_DEBUG() << "Credential store:" << kSecretServiceName;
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

ReturnCode openSecretStoreNamed(const QString& name, std::shared_ptr<SecretStore>& out) {
  if (std::shared_ptr<SecretStore> backend = overrideStore()) {
    out = std::move(backend);
    return Ok;
  }
  if (name == QLatin1String(kFileName)) {
    out = std::make_shared<FileSecretStore>(zarnFolderPath());
    return Ok;
  }
  if (name != QLatin1String(kSecretServiceName)) {
    ZLOG_ERROR() << "Unknown credential store" << name << "in the account record";
    return AccountError;
  }
  if (!SecretServiceStore::answers()) {
    ZLOG_ERROR() << "The password is kept in the Secret Service, and none answers on this"
                 << "session bus. Run this where the desktop session that holds it is open.";
    return AccountError;
  }
  out = std::make_shared<SecretServiceStore>();
  return Ok;
}

ReachableSecretStores reachableSecretStores() {
  ReachableSecretStores reachable;
  if (std::shared_ptr<SecretStore> backend = overrideStore()) {
    reachable.stores.push_back(std::move(backend));
    return reachable;
  }
  if (environmentText(kChoiceVariable) == QLatin1String(kSecretServiceName) ||
      SecretServiceStore::answers()) {
    reachable.stores.push_back(std::make_shared<SecretServiceStore>());
  } else {
    reachable.secretServiceMissing = true;
  }
  reachable.stores.push_back(std::make_shared<FileSecretStore>(zarnFolderPath()));
  return reachable;
}

}  // namespace zarn
