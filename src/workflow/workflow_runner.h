// Prepares one exported call (configuration, web API definition, input
// validation, server connection, account) and runs the workflow steps its
// schemes select, in one fixed order, stopping at the first failure.
#pragma once

#include <memory>

#include "core/return_code.h"
#include "core/workflow_scheme.h"
#include "crypto/crypto_provider.h"
#include "net/server_api.h"

namespace zarn {

class AccountContainer;
class Communicator;
class HttpTransport;
class IoArgumentSet;
class WorkflowEngine;
class WorkflowSteps;

class WorkflowRunner {
 public:
  WorkflowRunner(IoArgumentSet& arguments, WorkflowEngine& engine);
  ~WorkflowRunner();
  WorkflowRunner(const WorkflowRunner&) = delete;
  WorkflowRunner& operator=(const WorkflowRunner&) = delete;

  ReturnCode run();

  // The transport under the call's Communicator: libcurl unless another is
  // handed in before run() (tests and fuzz targets give a CannedTransport,
  // see net/http_transport.h).
  void setTransport(std::unique_ptr<HttpTransport> transport);

 private:
  // One row of the step table: the step runs when the condition holds at the
  // moment the run reaches the row, so schemes added by earlier steps count.
  struct StepRow {
    bool (*condition)(const WorkflowRunner&);
    ReturnCode (WorkflowSteps::*step)();
  };

  bool has(WorkflowScheme scheme) const;

  ReturnCode prepare();
  ReturnCode initializeCommunicator();
  ReturnCode pickAccount();

  static const StepRow kStepTable[];

  CryptoProvider crypto_;
  ServerApi serverApi_;
  std::unique_ptr<AccountContainer> accounts_;
  std::unique_ptr<HttpTransport> transport_;
  std::unique_ptr<Communicator> communicator_;
  IoArgumentSet& arguments_;
  WorkflowEngine& engine_;
};

}  // namespace zarn
