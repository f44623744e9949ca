// Prepares one exported call (configuration, web API definition, input
// validation, server connection, account) and runs the workflow steps its
// schemes select, in one fixed order, stopping at the first failure.
#pragma once

#include <QByteArray>
#include <QList>
#include <memory>

#include "crypto/crypto_provider.h"
#include "frame/arg_ids.h"
#include "frame/return_code.h"
#include "net/server_api.h"

namespace zarn {

class AccountContainer;
class Communicator;
class IoArgumentSet;
class WorkflowEngine;
enum class WorkflowScheme : int;

class WorkflowRunner {
 public:
  WorkflowRunner(IoArgumentSet& arguments, WorkflowEngine& engine);
  ~WorkflowRunner();
  WorkflowRunner(const WorkflowRunner&) = delete;
  WorkflowRunner& operator=(const WorkflowRunner&) = delete;

  ReturnCode run();

 private:
  // One row of the step table: the step runs when the condition holds at the
  // moment the run reaches the row, so schemes added by earlier steps count.
  struct StepRow {
    bool (*condition)(const WorkflowRunner&);
    ReturnCode (WorkflowRunner::*step)();
  };

  bool has(WorkflowScheme scheme) const;

  ReturnCode prepare();
  ReturnCode initializeCommunicator();
  ReturnCode pickAccount();

  // Identity, permissions, request listing, tokens and passwords.
  ReturnCode fetchAuthToken();
  ReturnCode persistPassword();
  ReturnCode checkIdentity();
  ReturnCode fetchPermissions();
  ReturnCode fetchRequests();
  // Helper of the two JSON output steps above.
  ReturnCode setJsonOutput(ArgNameId id, const char* failureLine);

  // Project and sign-operation identification.
  ReturnCode mapSpid();
  ReturnCode identifyProject(const QList<ArgNameId>& filter, QString* projectGuid);
  ReturnCode mapSignOperation();
  ReturnCode identifySignOperation(const QList<ArgNameId>& filter, SignOperationRecord* record);
  ReturnCode fetchSignOperationDetails();

  // Signing: hash, submit, read the status, verify.
  ReturnCode checkSignOperationIdentified();
  ReturnCode calculateHash();
  ReturnCode submitSignRequest();
  ReturnCode fetchRequestDetails();
  ReturnCode evaluateSignStatus();
  ReturnCode parseSignResponse();
  ReturnCode addPublicKeyToRequestDocument();
  ReturnCode verifyReturnedSignature();

  // KVB permission layout and signing defaults.
  ReturnCode transformPermissionsToKvb();
  ReturnCode adoptSignOperationDefaults();

  // Public keys.
  ReturnCode fetchPublicKey();
  ReturnCode publicKeyToDer();

  static const StepRow kStepTable[];

  Communicator* stepCommunicator_ = nullptr;  // the step context's view, not owned
  CryptoProvider crypto_;
  ServerApi serverApi_;
  std::unique_ptr<AccountContainer> accounts_;
  std::unique_ptr<Communicator> communicator_;
  IoArgumentSet& arguments_;
  WorkflowEngine& engine_;
};

}  // namespace zarn
