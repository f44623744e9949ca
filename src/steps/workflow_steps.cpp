/*
 * Ties the steps to the objects one call shares, and lets a server key into the argument set only
 * after it has been copied and has passed a validity and a strength check.
 */
#include "steps/workflow_steps.h"

#include <memory>
#include <new>

#include "core/io_argument_set.h"
#include "core/workflow_scheme.h"
#include "crypto/key_strength.h"
#include "crypto/public_key.h"
#include "logging/log.h"

namespace zarn {

WorkflowSteps::WorkflowSteps(IoArgumentSet& arguments, SchemeSelection& schemes,
                             ServerApi& serverApi, CryptoProvider& crypto,
                             AccountContainer* accounts)
    : arguments_(arguments),
      schemes_(schemes),
      serverApi_(serverApi),
      crypto_(crypto),
      accounts_(accounts) {}

bool WorkflowSteps::has(WorkflowScheme scheme) const { return schemes_.hasScheme(scheme); }

ReturnCode keepPublicKey(IoArgumentSet& arguments, const PublicKey& key) {
  std::shared_ptr<const PublicKey> copy;
  try {
    copy = std::make_shared<const PublicKey>(key);
  } catch (const std::bad_alloc&) {
    ZLOG_FATAL() << "Cannot allocate memory for the public key";
    return AllocationFailed;
  }
  if (!copy->isValid()) {
    ZLOG_ERROR() << "Public key object is invalid.";
    return PublicKeyError;
  }
  ZARN_RETURN_IF_FAILED(checkReturnedKeyStrength(*copy));
  // A key refused above never reaches this line, so the set keeps what it held before. The shared
  // copy no longer depends on the caller's object.
  arguments.setPublicKey(std::move(copy));
  return Ok;
}

}  // namespace zarn
