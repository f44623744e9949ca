// The list of workflow schemes an exported call selects, in the order added.
#pragma once

#include <QString>
#include <vector>

#include "core/workflow_scheme.h"

namespace zarn {

class WorkflowEngine : public SchemeSelection {
 public:
  explicit WorkflowEngine(const QString& description);

  // Steps add schemes while the run goes on; duplicates are kept.
  void addScheme(WorkflowScheme scheme) override;
  bool hasScheme(WorkflowScheme scheme) const override;
  const QString& description() const { return description_; }
  // At least one scheme and a description.
  bool isValid() const;

 private:
  std::vector<WorkflowScheme> schemes_;
  QString description_;
};

}  // namespace zarn
