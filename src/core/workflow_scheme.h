// The workflow schemes an exported call selects, and the view of that
// selection that the steps get: a step may add a scheme that selects a later
// step (the sign response adds signature verification, for example).
#pragma once

namespace zarn {

enum class WorkflowScheme : int {
  Sign = 0,
  Server = 1,
  VerifySignature = 2,
  Kvb = 3,
  Identity = 4,
  Permissions = 5,
  RequestById = 6,
  RequestList = 7,
  PublicKey = 8,
  // Selects no step: the public key fetch adds it for a key wanted as text.
  PublicKeyAsText = 9,
  PublicKeyToDer = 10,
  AuthToken = 11,
  PersistPassword = 12,
  // The sign operation's details alone, so that a host can learn whether it
  // takes the payload before it reads data it cannot read twice.
  SignOperationDetails = 13,
};

class SchemeSelection {
 public:
  virtual ~SchemeSelection() = default;
  // Duplicates are kept.
  virtual void addScheme(WorkflowScheme scheme) = 0;
  virtual bool hasScheme(WorkflowScheme scheme) const = 0;
};

}  // namespace zarn
