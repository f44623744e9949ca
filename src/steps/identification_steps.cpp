// Finding the project and the sign operation a call works with: by SPID,
// Content ID and Key ID for the KVB family, by GUID for the ZARN family.
#include "core/io_argument_set.h"
#include "logging/log.h"
#include "net/server_api.h"
#include "steps/workflow_steps.h"

namespace zarn {

namespace {

const char* boolText(bool value) { return value ? "true" : "false"; }

}  // namespace

ReturnCode WorkflowSteps::mapSpid() {
  ZLOG_DEBUG() << "Mapping spid started";
  QString projectGuid;
  const ReturnCode rc = identifyProject({ArgNameId::Spid}, &projectGuid);
  if (rc != Ok) {
    ZLOG_ERROR() << "Project couldn't be identified based on the given SPID";
    return rc;
  }
  arguments_.setProjectGuid(projectGuid);
  ZLOG_DEBUG() << "Mapping spid finished";
  return Ok;
}

ReturnCode WorkflowSteps::identifyProject(const QList<ArgNameId>& filter, QString* projectGuid) {
  QList<ProjectMatch> matches;
  const ReturnCode rc = serverApi_.queryProjects(filter, &matches);
  if (rc != Ok) {
    ZLOG_ERROR() << "Project query to the server failed";
    return rc;
  }
  if (matches.isEmpty()) {
    ZLOG_ERROR() << "Couldn't find any project matching the given parameters on the server";
    return SpidNotMapped;
  }
  if (matches.size() > 1) {
    ZLOG_ERROR() << "Project query matched to more than one project with given parameters";
    return MultipleProjectsForSpid;
  }
  const ProjectMatch& match = matches.first();
  if (match.guid.isEmpty()) {
    ZLOG_ERROR() << "Found one project matching to the SPID but without a GUID";
    return NotInitialized;
  }
  ZLOG_INFO() << "Identified project" << match.name << "with GUID" << match.guid;
  *projectGuid = match.guid;
  return Ok;
}

ReturnCode WorkflowSteps::mapSignOperation() {
  SignOperationRecord record;
  const ReturnCode rc = identifySignOperation({ArgNameId::ContentId, ArgNameId::KeyId}, &record);
  if (rc != Ok) {
    ZLOG_ERROR() << "Sign Operation couldn't be identified based on the given Content ID + Key ID";
    return rc;
  }
  arguments_.setSignOperation(record);
  return Ok;
}

// Every failure is "not found", whatever the query said; the log tells the
// cases apart.
ReturnCode WorkflowSteps::identifySignOperation(const QList<ArgNameId>& filter,
                                                SignOperationRecord* record) {
  QList<SignOperationRecord> records;
  if (serverApi_.querySignOperations(filter, &records, arguments_.projectGuid()) != Ok) {
    ZLOG_ERROR() << "Sign operation query to the server failed";
    return SignOperationNotFound;
  }
  if (records.isEmpty()) {
    ZLOG_ERROR() << "Couldn't find any SignOp matching the given parameters on the server";
    return SignOperationNotFound;
  }
  if (records.size() > 1) {
    ZLOG_ERROR() << "Sign operation query matched to more than one item with given parameters";
    return SignOperationNotFound;
  }
  const SignOperationRecord& found = records.first();
  if (found.guid.isEmpty()) {
    ZLOG_ERROR() << "Found one sign operation matching to the SPID but without a GUID";
    return SignOperationNotFound;
  }
  *record = found;
  ZLOG_INFO() << "Identified sign operation" << found.name << "with GUID" << found.guid
              << "- payload required:" << boolText(found.payloadRequired) << "and hashing_algorithm"
              << found.hashingAlgorithm;
  return Ok;
}

ReturnCode WorkflowSteps::fetchSignOperationDetails() {
  ZLOG_DEBUG() << "Getting details for sign operation";
  const QString guid = arguments_.getInputValue(ArgNameId::SignOperationGuid).toString();
  if (guid.isEmpty()) {
    return InternalError;
  }
  SignOperationRecord record;
  ZARN_RETURN_IF_FAILED(serverApi_.querySignOperation(guid, &record));
  if (record.guid != guid) {
    ZLOG_ERROR() << "Sign operation guids didn't match on the server side.";
    return NotInitialized;
  }
  if (record.name.isEmpty()) {
    ZLOG_WARN() << "Couldn't fetch sign operation name. GUID is OK.";
  }
  ZLOG_INFO() << "Identified sign operation" << record.name << "with GUID" << record.guid
              << "- payload required:" << boolText(record.payloadRequired)
              << "and hashing algorithm" << record.hashingAlgorithm;
  arguments_.setSignOperation(record);
  ZLOG_DEBUG() << "Sign operation details set";
  return Ok;
}

}  // namespace zarn
