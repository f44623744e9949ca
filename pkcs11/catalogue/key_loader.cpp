#include "key_loader.h"

#include <unistd.h>

#include <cctype>
#include <initializer_list>
#include <optional>

#include "library_documents.h"
#include "module_log.h"
#include "zarn.h"

namespace zarn::catalogue {

namespace {

enum class Step { Done, Wait, Skip, Failed };

// A file of CERTIFICATE_DIR for the key, or "": <GUID>.pem first, then
// <label>.pem for a label that is a plain file name.
std::string certificateInDirectory(const std::string& dir, const std::string& guid,
                                   const std::string& label) {
  if (dir.empty()) return {};
  std::string lowered = guid;
  for (char& c : lowered) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const std::string& name : {guid, lowered, label}) {
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
        name.find('\0') != std::string::npos)
      continue;
    const std::string path = dir + "/" + name + ".pem";
    if (access(path.c_str(), F_OK) == 0) return path;
  }
  return {};
}

class Loader {
 public:
  Loader(const TokenConfig& token, const CallAs& as, bool mayWait)
      : token_(token), as_(as), mayWait_(mayWait) {}

  Step load(const KeyConfig& config, CatalogueKey& key) {
    key.label = config.label;
    Step step = operationOf(config, key.guid);
    if (step != Step::Done) return step;
    if (!parseGuid(key.guid, key.id)) {
      return fail(config.label,
                  "the server's sign operation " + quoted(key.guid) + " is not a GUID",
                  Outcome::Failed);
    }
    std::string certificatePath = config.certificatePath;
    if (certificatePath.empty())
      certificatePath = certificateInDirectory(token_.certificateDir, key.guid, key.label);
    if (!certificatePath.empty()) {
      Certificate certificate;
      std::string why;
      if (!readCertificateFile(certificatePath, certificate, why)) {
        return refuse(config.label, "CERTIFICATE " + quoted(certificatePath) + " " + why);
      }
      key.publicKey = certificate.key;
      key.certificate = std::move(certificate);
    } else if (!config.fetchesPublicKey()) {
      return refuse(config.label, "has no certificate in CERTIFICATE_DIR " +
                                      quoted(token_.certificateDir) +
                                      ", and no SPID and KEY_ID for its public key");
    }
    if (config.fetchesPublicKey()) {
      step = fetchPublicKey(config.label, config.spid, *config.keyId, key, true);
      if (step != Step::Done) return step;
    }
    return Step::Done;
  }

  // A key of the service's listing.
  Step discovered(const UseCase& useCase, CatalogueKey& key) {
    key.label = useCase.name.empty() ? useCase.guid : useCase.name;
    key.guid = useCase.guid;
    if (!parseGuid(key.guid, key.id)) {
      logWarning("sign operation " + quoted(key.label) + ": its GUID " + quoted(key.guid) +
                 " is not a GUID; left out");
      return Step::Skip;
    }
    const std::string path = certificateInDirectory(token_.certificateDir, key.guid, key.label);
    if (!path.empty()) {
      Certificate certificate;
      std::string why;
      if (readCertificateFile(path, certificate, why)) {
        key.certificate = std::move(certificate);
      } else {
        logWarning("key " + quoted(key.label) + ": certificate " + quoted(path) + " " + why +
                   "; left out");
      }
    }
    if (useCase.spid.empty() || !useCase.keyId) {
      if (!key.certificate) {
        logWarning("sign operation " + quoted(key.label) +
                   " has no SPID and Key ID for its public key; left out");
        return Step::Skip;
      }
      key.publicKey = key.certificate->key;
      return Step::Done;
    }
    return fetchPublicKey(key.label, useCase.spid, *useCase.keyId, key, false);
  }

  Step permissions(const std::string& label, const std::vector<UseCase>*& useCases) {
    if (!permissions_) {
      const CallOutcome outcome = fetchKvbPermissions(as_);
      if (outcome.authenticationNeeded() && mayWait_) return Step::Wait;
      if (!outcome.succeeded()) {
        return fail(label, "the sign operations could not be fetched: " + outcome.description(),
                    outcomeOf(outcome));
      }
      permissions_ = readUseCases(outcome.text);
    }
    useCases = &*permissions_;
    return Step::Done;
  }

  Outcome result() const { return result_; }

 private:
  Step operationOf(const KeyConfig& config, std::string& guid) {
    if (!config.guid.empty()) {
      guid = config.guid;
      return Step::Done;
    }
    const std::vector<UseCase>* useCases = nullptr;
    const Step step = permissions(config.label, useCases);
    if (step != Step::Done) return step;
    const std::vector<std::string> found =
        findUseCases(*useCases, config.spid, *config.keyId, config.contentId);
    const std::string named = "SPID " + config.spid + ", KEY_ID " + std::to_string(*config.keyId) +
                              " and CONTENT_ID " + config.contentId;
    if (found.empty())
      return refuse(config.label, "the account signs with no sign operation of " + named);
    if (found.size() > 1) return refuse(config.label, "several sign operations have " + named);
    guid = found.front();
    return Step::Done;
  }

  // `configured`: the key is the configuration's, so that a missing key
  // refuses it; a discovered one is left out.
  Step fetchPublicKey(const std::string& label, const std::string& spid, std::uint32_t keyId,
                      CatalogueKey& key, bool configured) {
    Bytes der;
    const CallOutcome outcome = fetchPublicKeyDer(as_, spid, keyId, der);
    if (outcome.authenticationNeeded() && mayWait_) return Step::Wait;
    if (outcome.code == ZARN_CODE_PUBLIC_KEY_NOT_FOUND) {
      const std::string why =
          "the server has no public key for SPID " + spid + " and KEY_ID " + std::to_string(keyId);
      if (configured) return refuse(label, why);
      logWarning("key " + quoted(label) + ": " + why + "; left out");
      return Step::Skip;
    }
    if (!outcome.succeeded()) {
      return fail(label, "the public key could not be fetched: " + outcome.description(),
                  outcomeOf(outcome));
    }
    RsaPublicKey fetched;
    if (!readRsaPublicKey(der, fetched)) {
      return fail(label, "the server's public key is not an RSA key", Outcome::Failed);
    }
    if (key.certificate && !(key.certificate->key == fetched)) {
      if (configured) return refuse(label, "CERTIFICATE is for another key than the server's");
      logWarning("key " + quoted(label) +
                 ": the certificate in CERTIFICATE_DIR is for another key; left out");
      key.certificate.reset();
    }
    key.publicKey = std::move(fetched);
    return Step::Done;
  }

  Step refuse(const std::string& label, const std::string& why) {
    return fail(label, why, Outcome::BadConfiguration);
  }

  Step fail(const std::string& label, const std::string& why, Outcome outcome) {
    logError("key " + quoted(label) + ": " + why);
    result_ = outcome;
    return Step::Failed;
  }

  const TokenConfig& token_;
  const CallAs& as_;
  const bool mayWait_;
  std::optional<std::vector<UseCase>> permissions_;
  Outcome result_ = Outcome::Ok;
};

bool sameOperation(const std::vector<CatalogueKey>& keys, const CatalogueKey& key,
                   std::string& other) {
  for (const CatalogueKey& existing : keys) {
    if (existing.id == key.id) {
      other = existing.label;
      return true;
    }
  }
  return false;
}

}  // namespace

Outcome loadKeys(const TokenConfig& token, const CallAs& as, const std::vector<KeyConfig>& configs,
                 bool mayWait, LoadedKeys& loaded) {
  Loader loader(token, as, mayWait);
  for (const KeyConfig& config : configs) {
    CatalogueKey key;
    switch (loader.load(config, key)) {
      case Step::Done: {
        std::string other;
        if (sameOperation(loaded.keys, key, other)) {
          logError("key " + quoted(config.label) + ": its sign operation is also key " +
                   quoted(other) + "'s");
          return Outcome::BadConfiguration;
        }
        loaded.keys.push_back(std::move(key));
        break;
      }
      case Step::Wait:
        loaded.waiting.push_back(config);
        break;
      case Step::Skip:
        break;
      case Step::Failed:
        return loader.result();
    }
  }
  return Outcome::Ok;
}

Outcome discoverKeys(const TokenConfig& token, const CallAs& as, bool mayWait, LoadedKeys& loaded) {
  Loader loader(token, as, mayWait);
  const std::vector<UseCase>* useCases = nullptr;
  switch (loader.permissions("(listing)", useCases)) {
    case Step::Done:
      break;
    case Step::Wait:
      loaded.discoveryWaiting = true;
      return Outcome::Ok;
    default:
      return loader.result();
  }
  for (const UseCase& useCase : *useCases) {
    CatalogueKey key;
    switch (loader.discovered(useCase, key)) {
      case Step::Done: {
        std::string other;
        if (!sameOperation(loaded.keys, key, other)) loaded.keys.push_back(std::move(key));
        break;
      }
      case Step::Wait:
        // Listed, yet its key needs a login: the whole listing waits for it.
        loaded.keys.clear();
        loaded.discoveryWaiting = true;
        return Outcome::Ok;
      case Step::Skip:
        break;
      case Step::Failed:
        return loader.result();
    }
  }
  logInfo("token " + quoted(token.tokenLabel) + ": " + std::to_string(loaded.keys.size()) +
          " keys found at the service");
  return Outcome::Ok;
}

}  // namespace zarn::catalogue
