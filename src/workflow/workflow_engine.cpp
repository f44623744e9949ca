/*
 * Collects the schemes of a call and answers membership by a linear search, so a scheme added
 * during the run shows up in the next lookup.
 */
#include "workflow/workflow_engine.h"

#include <algorithm>

#include "logging/log.h"

namespace zarn {

WorkflowEngine::WorkflowEngine(const QString& description) : description_(description) {
  ZLOG_DEBUG() << "Creating work flow engine";
}

void WorkflowEngine::addScheme(WorkflowScheme scheme) { schemes_.push_back(scheme); }

bool WorkflowEngine::hasScheme(WorkflowScheme scheme) const {
  return std::find(schemes_.begin(), schemes_.end(), scheme) != schemes_.end();
}

bool WorkflowEngine::isValid() const {
  // An engine failing both checks logs just the missing schemes.
  if (schemes_.empty()) {
    ZLOG_DEBUG() << "No workflow schemes set";
    return false;
  }
  if (description_.isEmpty()) {
    ZLOG_DEBUG() << "No workflow description";
    return false;
  }
  return true;
}

}  // namespace zarn
