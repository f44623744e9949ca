/*
 * Turns a call's schemes into a sequence of steps that share one argument set. prepare() reads the
 * configuration, loads the web API definition, validates the inputs and, for calls with the Server
 * scheme, initializes the communicator and picks the account; only then does run() build the steps
 * and walk the table. Each condition is asked of the engine or the argument set at that moment, so
 * what one step writes can switch a later row on or off. The runner owns the communicator and the
 * account container and lends both to the ServerApi as plain pointers.
 */
#include "workflow/workflow_runner.h"

#include <new>

#include "accounts/account_container.h"
#include "config/configuration_set.h"
#include "config/validation.h"
#include "core/io_argument_set.h"
#include "logging/call_error.h"
#include "logging/log.h"
#include "net/communicator.h"
#include "steps/workflow_steps.h"
#include "workflow/library_context.h"
#include "workflow/workflow_engine.h"

namespace zarn {

namespace {

using S = WorkflowScheme;

}  // namespace

// The steps in their fixed order. A row's condition is tested when the run
// reaches it: the sign response adds VerifySignature, a completed request
// PublicKeyToDer, and the public key fetch PublicKeyToDer or PublicKeyAsText.
const WorkflowRunner::StepRow WorkflowRunner::kStepTable[] = {
    {[](const WorkflowRunner& r) { return r.has(S::AuthToken); }, &WorkflowSteps::fetchAuthToken},
    {[](const WorkflowRunner& r) { return r.has(S::PersistPassword); },
     &WorkflowSteps::persistPassword},
    {[](const WorkflowRunner& r) { return r.has(S::Identity); }, &WorkflowSteps::checkIdentity},
    {[](const WorkflowRunner& r) { return r.has(S::Permissions); },
     &WorkflowSteps::fetchPermissions},
    {[](const WorkflowRunner& r) { return r.has(S::Permissions) && r.has(S::Kvb); },
     &WorkflowSteps::transformPermissionsToKvb},
    {[](const WorkflowRunner& r) { return r.has(S::RequestList); }, &WorkflowSteps::fetchRequests},
    {[](const WorkflowRunner& r) { return r.has(S::RequestById); },
     &WorkflowSteps::fetchRequestDetails},
    {[](const WorkflowRunner& r) { return r.has(S::RequestById); },
     &WorkflowSteps::evaluateSignStatus},
    {[](const WorkflowRunner& r) { return r.has(S::PublicKey) && r.has(S::Kvb); },
     &WorkflowSteps::mapSpid},
    {[](const WorkflowRunner& r) { return r.has(S::PublicKey); }, &WorkflowSteps::fetchPublicKey},
    {[](const WorkflowRunner& r) { return r.has(S::Kvb) && r.has(S::Server) && r.has(S::Sign); },
     &WorkflowSteps::mapSpid},
    {[](const WorkflowRunner& r) { return r.has(S::Kvb) && r.has(S::Server) && r.has(S::Sign); },
     &WorkflowSteps::mapSignOperation},
    {[](const WorkflowRunner& r) { return r.has(S::Kvb) && r.has(S::Server) && r.has(S::Sign); },
     &WorkflowSteps::adoptSignOperationDefaults},
    {[](const WorkflowRunner& r) { return r.has(S::Server) && r.has(S::Sign) && !r.has(S::Kvb); },
     &WorkflowSteps::fetchSignOperationDetails},
    {[](const WorkflowRunner& r) { return r.has(S::Sign) && r.has(S::Server); },
     &WorkflowSteps::checkSignOperationIdentified},
    {[](const WorkflowRunner& r) {
       // At most one of this row and the next runs. A caller's digest selects the next one,
       // whatever payloadRequired says; with payloadRequired true and no caller digest neither
       // runs. The sign operation has to be settled by the rows above before this is asked.
       return r.has(S::Sign) && r.has(S::Server) && !r.arguments_.signOperation().payloadRequired &&
              !r.arguments_.hasCallerDigest();
     },
     &WorkflowSteps::calculateHash},
    {[](const WorkflowRunner& r) {
       return r.has(S::Sign) && r.has(S::Server) && r.arguments_.hasCallerDigest();
     },
     &WorkflowSteps::takeCallerDigest},
    {[](const WorkflowRunner& r) { return r.has(S::Sign) && r.has(S::Server); },
     &WorkflowSteps::submitSignRequest},
    {[](const WorkflowRunner& r) { return r.has(S::Sign) && r.has(S::Server); },
     &WorkflowSteps::evaluateSignStatus},
    {[](const WorkflowRunner& r) { return r.has(S::VerifySignature) && !r.has(S::RequestById); },
     &WorkflowSteps::verifyReturnedSignature},
    {[](const WorkflowRunner& r) { return r.has(S::PublicKeyToDer); },
     &WorkflowSteps::publicKeyToDer},
};

WorkflowRunner::WorkflowRunner(IoArgumentSet& arguments, WorkflowEngine& engine)
    : arguments_(arguments), engine_(engine) {
  serverApi_.setArgumentSet(&arguments_);
}

// Defined here because the header only forward-declares types its unique_ptr members delete, and
// deleting needs them complete.
WorkflowRunner::~WorkflowRunner() = default;

bool WorkflowRunner::has(WorkflowScheme scheme) const { return engine_.hasScheme(scheme); }

void WorkflowRunner::setTransport(std::unique_ptr<HttpTransport> transport) {
  transport_ = std::move(transport);
}

ReturnCode WorkflowRunner::run() {
  ZLOG_DEBUG() << "Starting workflow of" << engine_.description();
  ZARN_RETURN_IF_FAILED(prepare());
  // accounts_ is set by prepare() alone and stays null without the Server scheme, so the steps
  // cannot be built earlier.
  WorkflowSteps steps(arguments_, engine_, serverApi_, crypto_, accounts_.get());
  // Kvb, Server and Sign, for example, give mapSpid, mapSignOperation, adoptSignOperationDefaults
  // and checkSignOperationIdentified, then at most one digest step, submitSignRequest and
  // evaluateSignStatus, and verifyReturnedSignature if a step has added VerifySignature by then.
  for (const StepRow& row : kStepTable) {
    if (row.condition(*this)) {
      ZARN_RETURN_IF_FAILED((steps.*row.step)());
    }
  }
  // The inputs are validated a second time after the steps, so a run whose steps all succeeded can
  // still fail here, before the outputs are delivered.
  return validateInputs(&arguments_.inputs());
}

ReturnCode WorkflowRunner::prepare() {
  checkAdministratorPrivileges();

  // A relative configuration path is the executable directory's, as are the
  // files it names; the current directory is the host's and stays so.
  const ArgEntry* configFile = arguments_.findInputEntry(ArgNameId::ConfigFile);
  if (configFile != nullptr && configFile->value.type() == QVariant::String) {
    arguments_.replaceInputValue(ArgNameId::ConfigFile,
                                 LibraryContext::resolvePath(configFile->value.toString()));
  }
  std::unique_ptr<ConfigurationSet> configuration;
  // The entry is looked up afresh, so the reader gets the resolved path.
  ZARN_RETURN_IF_FAILED(
      readConfiguration(arguments_.findInputEntry(ArgNameId::ConfigFile), &configuration));
  arguments_.setConfiguration(std::move(configuration));

  // A missing or broken definition is only logged: every path then reads
  // empty. Its error lines are no cause of a later failure; the warning of
  // the first empty lookup joins the call's error detail instead.
  {
    // Ends with this block, so error lines from the validation below count as causes again.
    const log::NotACause goesOn;
    serverApi_.loadDefinition(
        LibraryContext::resolvePath(arguments_.configuration()->text(ConfigKey::WebApiDef)));
  }

  ZARN_RETURN_IF_FAILED(validateInputs(&arguments_.inputs()));

  if (!engine_.isValid()) {
    ZLOG_ERROR() << "Invalid workflow";
    return InternalError;
  }
  // Tested once, unlike the table's conditions: a Server scheme added by a step would bring
  // neither communicator nor account.
  if (has(S::Server)) {
    ZARN_RETURN_IF_FAILED(initializeCommunicator());
    ZARN_RETURN_IF_FAILED(pickAccount());
  }
  return Ok;
}

ReturnCode WorkflowRunner::initializeCommunicator() {
  ZLOG_DEBUG() << "Initializing communicator module";
  try {
    communicator_ = transport_ ? std::make_unique<Communicator>(std::move(transport_))
                               : std::make_unique<Communicator>();
  } catch (const std::bad_alloc&) {
    ZLOG_FATAL() << "Memory allocation failed.";
    return AllocationFailed;
  }
  const ConfigurationSet& configuration = *arguments_.configuration();
  communicator_->setRetrySettings(RetrySettings::from(configuration.option("RETRY_ATTEMPTS"),
                                                      configuration.option("RETRY_TIME_LIMIT_MS")));
  const ReturnCode rc = communicator_->initialize(
      LibraryContext::resolvePath(arguments_.configuration()->text(ConfigKey::ServerCert)));
  if (rc != Ok) {
    ZLOG_ERROR() << "Communicator initialization failed";
    return rc;
  }
  // Reached only after initialize() returned Ok, so the ServerApi is not given a communicator that
  // failed to start.
  return serverApi_.setCommunicator(communicator_.get());
}

ReturnCode WorkflowRunner::pickAccount() {
  // The call's account and every request's token come from one read.
  accounts_ = std::make_unique<AccountContainer>(AccountContainer::Reads::OncePerCall);
  // Handed over before the selection, and run() gives the steps the same container, so requests
  // and steps work on one set of accounts.
  serverApi_.setAccountStore(accounts_.get());
  return accounts_->selectCallAccount(*arguments_.configuration(), arguments_);
}

}  // namespace zarn
