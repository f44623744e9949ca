/*
 * Drives a call as a walk over a constant table that pairs each step with a condition on the
 * runner's state. Before the first row, prepare() puts the configuration in place and, when Server
 * is selected, the communicator and account. The engine and argument set belong to the caller and
 * are shared by the conditions and steps, so what one step changes there can switch later rows on
 * or off.
 */
#include "frame/workflow_runner.h"

#include <new>

#include "accounts/account_container.h"
#include "config/configuration_set.h"
#include "config/validation.h"
#include "frame/io_argument_set.h"
#include "frame/workflow_engine.h"
#include "logging/log.h"
#include "net/communicator.h"

namespace zarn {

namespace {

using S = WorkflowScheme;

}  // namespace

// The steps in their fixed order. A row's condition is tested when the run
// reaches it: the sign response adds VerifySignature, a completed request
// PublicKeyToDer, and the public key fetch PublicKeyToDer or PublicKeyAsText.
const WorkflowRunner::StepRow WorkflowRunner::kStepTable[] = {
    {[](const WorkflowRunner& r) { return r.has(S::AuthToken); }, &WorkflowRunner::fetchAuthToken},
    {[](const WorkflowRunner& r) { return r.has(S::PersistPassword); },
     &WorkflowRunner::persistPassword},
    {[](const WorkflowRunner& r) { return r.has(S::Identity); }, &WorkflowRunner::checkIdentity},
    {[](const WorkflowRunner& r) { return r.has(S::Permissions); },
     &WorkflowRunner::fetchPermissions},
    {[](const WorkflowRunner& r) { return r.has(S::Permissions) && r.has(S::Kvb); },
     &WorkflowRunner::transformPermissionsToKvb},
    {[](const WorkflowRunner& r) { return r.has(S::RequestList); }, &WorkflowRunner::fetchRequests},
    {[](const WorkflowRunner& r) { return r.has(S::RequestById); },
     &WorkflowRunner::fetchRequestDetails},
    {[](const WorkflowRunner& r) { return r.has(S::RequestById); },
     &WorkflowRunner::evaluateSignStatus},
    {[](const WorkflowRunner& r) { return r.has(S::PublicKey) && r.has(S::Kvb); },
     &WorkflowRunner::mapSpid},
    {[](const WorkflowRunner& r) { return r.has(S::PublicKey); }, &WorkflowRunner::fetchPublicKey},
    {[](const WorkflowRunner& r) { return r.has(S::Kvb) && r.has(S::Server) && r.has(S::Sign); },
     &WorkflowRunner::mapSpid},
    {[](const WorkflowRunner& r) { return r.has(S::Kvb) && r.has(S::Server) && r.has(S::Sign); },
     &WorkflowRunner::mapSignOperation},
    {[](const WorkflowRunner& r) { return r.has(S::Kvb) && r.has(S::Server) && r.has(S::Sign); },
     &WorkflowRunner::adoptSignOperationDefaults},
    {[](const WorkflowRunner& r) { return r.has(S::Server) && r.has(S::Sign) && !r.has(S::Kvb); },
     &WorkflowRunner::fetchSignOperationDetails},
    {[](const WorkflowRunner& r) { return r.has(S::Sign) && r.has(S::Server); },
     &WorkflowRunner::checkSignOperationIdentified},
    {[](const WorkflowRunner& r) {
       // The flag is read only here, after the rows that map or fetch the sign operation. With
       // payloadRequired set, this row is skipped and submitSignRequest follows without
       // calculateHash.
       return r.has(S::Sign) && r.has(S::Server) && !r.arguments_.signOperation().payloadRequired;
     },
     &WorkflowRunner::calculateHash},
    {[](const WorkflowRunner& r) { return r.has(S::Sign) && r.has(S::Server); },
     &WorkflowRunner::submitSignRequest},
    {[](const WorkflowRunner& r) { return r.has(S::Sign) && r.has(S::Server); },
     &WorkflowRunner::evaluateSignStatus},
    {[](const WorkflowRunner& r) { return r.has(S::VerifySignature) && !r.has(S::RequestById); },
     &WorkflowRunner::verifyReturnedSignature},
    {[](const WorkflowRunner& r) { return r.has(S::PublicKeyToDer); },
     &WorkflowRunner::publicKeyToDer},
};

// Both objects are held by reference and must outlive the runner.
WorkflowRunner::WorkflowRunner(IoArgumentSet& arguments, WorkflowEngine& engine)
    : arguments_(arguments), engine_(engine) {
  serverApi_.setArgumentSet(&arguments_);
}

// Defined here because the header only forward-declares AccountContainer and Communicator, and
// unique_ptr needs the complete types to delete them.
WorkflowRunner::~WorkflowRunner() = default;

bool WorkflowRunner::has(WorkflowScheme scheme) const { return engine_.hasScheme(scheme); }

ReturnCode WorkflowRunner::run() {
  ZLOG_DEBUG() << "Starting workflow of" << engine_.description();
  ZARN_RETURN_IF_FAILED(prepare());
  // For example, Sign and Server without Kvb select fetchSignOperationDetails,
  // checkSignOperationIdentified, calculateHash unless the payload is required, submitSignRequest
  // and evaluateSignStatus, in that order.
  for (const StepRow& row : kStepTable) {
    if (row.condition(*this)) {
      ZARN_RETURN_IF_FAILED((this->*row.step)());
    }
  }
  // The inputs are validated a second time after the last step, and this result is the call's: a
  // run whose steps all passed can still fail here.
  return validateInputs(&arguments_.inputs());
}

ReturnCode WorkflowRunner::prepare() {
  checkAdministratorPrivileges();

  std::unique_ptr<ConfigurationSet> configuration;
  ZARN_RETURN_IF_FAILED(
      readConfiguration(arguments_.findInputEntry(ArgNameId::ConfigFile), &configuration));
  // Has to come before the next lines, which read the definition's setting, the server certificate
  // and the account choice from the stored configuration.
  arguments_.setConfiguration(std::move(configuration));

  // A missing or broken definition is only logged: every path then reads empty.
  serverApi_.loadDefinition(arguments_.configuration()->text(ConfigKey::WebApiDef));

  ZARN_RETURN_IF_FAILED(validateInputs(&arguments_.inputs()));

  // An engine without schemes would match no row, and the run could then end in Ok with nothing
  // done.
  if (!engine_.isValid()) {
    ZLOG_ERROR() << "Invalid workflow";
    return InternalError;
  }
  // Tested once, before any step: a step that added Server later would find stepCommunicator_
  // still null.
  if (has(S::Server)) {
    ZARN_RETURN_IF_FAILED(initializeCommunicator());
    ZARN_RETURN_IF_FAILED(pickAccount());
  }
  return Ok;
}

ReturnCode WorkflowRunner::initializeCommunicator() {
  ZLOG_DEBUG() << "Initializing communicator module";
  try {
    communicator_ = std::make_unique<Communicator>();
  } catch (const std::bad_alloc&) {
    ZLOG_FATAL() << "Memory allocation failed.";
    return AllocationFailed;
  }
  // On failure the new object stays in communicator_, but neither stepCommunicator_ nor serverApi_
  // is pointed at it.
  const ReturnCode rc =
      communicator_->initialize(arguments_.configuration()->text(ConfigKey::ServerCert));
  if (rc != Ok) {
    ZLOG_ERROR() << "Communicator initialization failed";
    return rc;
  }
  stepCommunicator_ = communicator_.get();
  return serverApi_.setCommunicator(communicator_.get());
}

ReturnCode WorkflowRunner::pickAccount() {
  accounts_ = std::make_unique<AccountContainer>();
  // serverApi_ gets a plain pointer while accounts_ keeps ownership, so replacing accounts_ means
  // setting the store again.
  serverApi_.setAccountStore(accounts_.get());
  return accounts_->selectCallAccount(*arguments_.configuration(), arguments_);
}

}  // namespace zarn
