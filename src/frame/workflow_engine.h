// The list of workflow schemes an exported call selects, in the order added.
#pragma once

#include <QString>
#include <vector>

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
};

class WorkflowEngine {
 public:
  explicit WorkflowEngine(const QString& description);

  // Steps add schemes while the run goes on; duplicates are kept.
  void addScheme(WorkflowScheme scheme);
  bool hasScheme(WorkflowScheme scheme) const;
  const QString& description() const { return description_; }
  // At least one scheme and a description.
  bool isValid() const;

 private:
  std::vector<WorkflowScheme> schemes_;
  QString description_;
};

}  // namespace zarn
