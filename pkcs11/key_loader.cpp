/*
 * Works through the configured keys in order and turns each into a finished TokenKey, a queued
 * configuration or a failure that ends the run. One Loader serves a whole loadKeys call, so the
 * permission document fetched for one key without a GUID is reused for later ones. Within a key
 * the certificate comes first, then the GUID, then the server's public key, which is compared with
 * the certificate's. A failure is logged at once and its return value kept in the Loader, where
 * loadKeys picks it up.
 */
#include "key_loader.h"

#include <optional>

#include "library_calls.h"
#include "library_documents.h"
#include "module_log.h"
#include "zarn.h"

namespace zarn::pkcs11 {

namespace {

// Wait is not a failure: nothing is logged, result_ stays as it is, and loadKeys queues the
// configuration.
enum class Step { Done, Wait, Failed };

class Loader {
 public:
  Loader(const std::string& clientConfig, bool mayWait)
      : clientConfig_(clientConfig), mayWait_(mayWait) {}

  // After Wait or Failed the key may be half filled, so loadKeys drops it; a queued configuration
  // starts again from its certificate.
  Step load(const KeyConfig& config, TokenKey& key) {
    key.label = config.label;
    if (!config.certificatePath.empty()) {
      Certificate certificate;
      std::string why;
      if (!readCertificateFile(config.certificatePath, certificate, why)) {
        return refuse(config, "CERTIFICATE " + quoted(config.certificatePath) + " " + why);
      }
      key.publicKey = certificate.key;
      key.certificate = std::move(certificate);
    }
    Step step = operationOf(config, key.guid);
    if (step != Step::Done) return step;
    if (!parseGuid(key.guid, key.id)) {
      return fail(config, "the server's sign operation " + quoted(key.guid) + " is not a GUID",
                  CKR_FUNCTION_FAILED);
    }
    if (config.fetchesPublicKey()) {
      step = fetchPublicKey(config, key);
      if (step != Step::Done) return step;
    }
    return Step::Done;
  }

  CK_RV result() const { return result_; }

 private:
  // A configured GUID is used without asking the server. Without one, config.keyId must be set,
  // because it is dereferenced below without a test.
  Step operationOf(const KeyConfig& config, std::string& guid) {
    if (!config.guid.empty()) {
      guid = config.guid;
      return Step::Done;
    }
    if (!permissions_) {
      const CallOutcome outcome = fetchKvbPermissions(clientConfig_);
      // Without mayWait the same status goes on to fail and becomes CKR_USER_NOT_LOGGED_IN. On
      // Wait permissions_ stays empty, so the next key that needs the document asks again.
      if (outcome.status == ZARN_STATUS_AUTHENTICATION_NEEDED && mayWait_) return Step::Wait;
      if (!outcome.succeeded()) {
        return fail(config, "the sign operations could not be fetched: " + outcome.description(),
                    returnValueFor(outcome));
      }
      permissions_ = outcome.text;
    }
    const std::vector<std::string> found =
        findUseCases(*permissions_, config.spid, *config.keyId, config.contentId);
    const std::string named = "SPID " + config.spid + ", KEY_ID " + std::to_string(*config.keyId) +
                              " and CONTENT_ID " + config.contentId;
    if (found.empty())
      return refuse(config, "the account signs with no sign operation of " + named);
    // Exactly one match is accepted, since picking one of several could sign with the wrong
    // operation.
    if (found.size() > 1) return refuse(config, "several sign operations have " + named);
    guid = found.front();
    return Step::Done;
  }

  Step fetchPublicKey(const KeyConfig& config, TokenKey& key) {
    Bytes der;
    const CallOutcome outcome = fetchPublicKeyDer(clientConfig_, config.spid, *config.keyId, der);
    if (outcome.status == ZARN_STATUS_AUTHENTICATION_NEEDED && mayWait_) return Step::Wait;
    // Tested before the general failure, so that a wrong SPID or KEY_ID gives CKR_ARGUMENTS_BAD
    // instead of the value returnValueFor would choose.
    if (outcome.code == ZARN_CODE_PUBLIC_KEY_NOT_FOUND) {
      return refuse(config, "the server has no public key for SPID " + config.spid +
                                " and KEY_ID " + std::to_string(*config.keyId));
    }
    if (!outcome.succeeded()) {
      return fail(config, "the public key could not be fetched: " + outcome.description(),
                  returnValueFor(outcome));
    }
    RsaPublicKey fetched;
    if (!readRsaPublicKey(der, fetched)) {
      return fail(config, "the server's public key is not an RSA key", CKR_FUNCTION_FAILED);
    }
    // A mismatch would put a certificate on the token that does not fit its key objects. Without a
    // certificate there is nothing to compare and the fetched key is taken.
    if (key.certificate && !(key.certificate->key == fetched)) {
      return refuse(config, "CERTIFICATE is for another key than the server's");
    }
    key.publicKey = std::move(fetched);
    return Step::Done;
  }

  Step refuse(const KeyConfig& config, const std::string& why) {
    return fail(config, why, CKR_ARGUMENTS_BAD);
  }

  Step fail(const KeyConfig& config, const std::string& why, CK_RV rv) {
    logError("key " + quoted(config.label) + ": " + why);
    result_ = rv;
    return Step::Failed;
  }

  // Held by reference: the string must outlive the Loader, as it does in loadKeys.
  const std::string& clientConfig_;
  const bool mayWait_;
  std::optional<std::string> permissions_;
  CK_RV result_ = CKR_OK;
};

}  // namespace

CK_RV loadKeys(const std::string& clientConfig, const std::vector<KeyConfig>& configs, bool mayWait,
               LoadedKeys& loaded) {
  Loader loader(clientConfig, mayWait);
  for (const KeyConfig& config : configs) {
    TokenKey key;
    switch (loader.load(config, key)) {
      case Step::Done:
        // The id becomes CKA_ID, by which callers tell keys apart. Keys already in loaded when the
        // call began are compared too; queued ones are not until they load.
        for (const TokenKey& other : loaded.keys) {
          if (other.id == key.id) {
            logError("key " + quoted(config.label) + ": its sign operation is also key " +
                     quoted(other.label) + "'s");
            return CKR_ARGUMENTS_BAD;
          }
        }
        loaded.keys.push_back(std::move(key));
        break;
      case Step::Wait:
        loaded.waiting.push_back(config);
        break;
      case Step::Failed:
        return loader.result();
    }
  }
  return CKR_OK;
}

}  // namespace zarn::pkcs11
