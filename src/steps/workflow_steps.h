// The workflow steps of one call. Each step reads its inputs from the
// argument set, asks the servers through the ServerApi and writes its results
// back; the runner decides which steps run, in its fixed order.
#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>

#include "core/arg_ids.h"
#include "core/return_code.h"
#include "core/workflow_scheme.h"

namespace zarn {

class AccountContainer;
class CryptoProvider;
class IoArgumentSet;
class PublicKey;
class SchemeSelection;
class ServerApi;

// Keeps a copy of a key returned by the server in the argument set for the
// later steps; PublicKeyError for a key that could not be built ("Public key
// object is invalid.") or that is too weak to prove anything (an even
// exponent or one below 3, a modulus below 2048 bits), AllocationFailed when
// the copy cannot be made. Both the sign path and the public key fetch keep
// their key through here, so neither verifies against nor hands out a weak
// key.
ReturnCode keepPublicKey(IoArgumentSet& arguments, const PublicKey& key);

class WorkflowSteps {
 public:
  // Everything stays owned by the caller and must outlive the steps. The
  // account container is null for calls that do not talk to the servers.
  WorkflowSteps(IoArgumentSet& arguments, SchemeSelection& schemes, ServerApi& serverApi,
                CryptoProvider& crypto, AccountContainer* accounts);

  // Identity, permissions, request listing, tokens and passwords.
  ReturnCode fetchAuthToken();
  ReturnCode persistPassword();
  ReturnCode checkIdentity();
  ReturnCode fetchPermissions();
  ReturnCode fetchRequests();

  // Project and sign-operation identification.
  ReturnCode mapSpid();
  ReturnCode mapSignOperation();
  ReturnCode fetchSignOperationDetails();

  // Signing: hash, submit, read the status, verify.
  ReturnCode checkSignOperationIdentified();
  ReturnCode calculateHash();
  // Instead of calculateHash when the caller handed over a digest.
  ReturnCode takeCallerDigest();
  ReturnCode submitSignRequest();
  ReturnCode fetchRequestDetails();
  ReturnCode evaluateSignStatus();
  // The signature and key of a completed request's reply.
  ReturnCode parseSignResponse(const QJsonObject& reply);
  // Adds the key's DER form to the reply and makes it the call's result.
  // `replyText`: the reply `document` was parsed from.
  ReturnCode addPublicKeyToRequestDocument(QJsonObject* document, const QByteArray& replyText);
  ReturnCode verifyReturnedSignature();

  // KVB permission layout and signing defaults.
  ReturnCode transformPermissionsToKvb();
  ReturnCode adoptSignOperationDefaults();

  // Public keys.
  ReturnCode fetchPublicKey();
  ReturnCode publicKeyToDer();

 private:
  bool has(WorkflowScheme scheme) const;
  // Helper of the JSON output steps.
  ReturnCode setJsonOutput(ArgNameId id, const char* failureLine);
  ReturnCode identifyProject(const QList<ArgNameId>& filter, QString* projectGuid);
  ReturnCode identifySignOperation(const QList<ArgNameId>& filter, SignOperationRecord* record);
  IoArgumentSet& arguments_;
  SchemeSelection& schemes_;
  ServerApi& serverApi_;
  CryptoProvider& crypto_;
  AccountContainer* accounts_;
};

}  // namespace zarn
