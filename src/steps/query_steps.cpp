// The steps that ask the servers one question and hand the answer back, or
// keep it for later calls: identity, permissions, request list, token and
// password persistence.
#include <QJsonDocument>
#include <QJsonObject>

#include "accounts/account_container.h"
#include "config/validation.h"
#include "core/io_argument_set.h"
#include "core/json_limits.h"
#include "core/wipe.h"
#include "logging/log.h"
#include "net/server_api.h"
#include "steps/workflow_steps.h"

namespace zarn {

ReturnCode WorkflowSteps::setJsonOutput(ArgNameId id, const char* failureLine) {
  if (!arguments_.isOutputRegistered(id, ArgTypeId::Json)) {
    return Ok;
  }
  // Replies are re-serialised (indented, unless that would make them many
  // times larger), never handed on as raw text; a reply that does not parse
  // becomes the serialisation of a null document. The query wrote the
  // indented form already when it could do so straight from the reply.
  QByteArray output = serverApi_.lastIndentedResponse();
  if (output.isEmpty()) {
    output = outputJson(serverApi_.lastDocument(), serverApi_.lastResponse().size());
  }
  const ReturnCode rc = arguments_.setOutputValue(id, output);
  if (rc != Ok) {
    ZLOG_ERROR() << failureLine;
  }
  return rc;
}

ReturnCode WorkflowSteps::checkIdentity() {
  const ReturnCode rc = serverApi_.queryIdentity();
  if (rc != Ok) {
    ZLOG_ERROR() << "Identity check failed";
    return rc;
  }
  const QString name = serverApi_.lastDocument().object().value(QStringLiteral("name")).toString();
  if (name.isEmpty()) {
    ZLOG_ERROR() << "Couldn't parse user name from the server response";
    return InvalidServerResponse;
  }
  ZLOG_INFO() << "Identified user" << name;
  return setJsonOutput(ArgNameId::Identity, "Couldn't set identity as output value");
}

ReturnCode WorkflowSteps::fetchPermissions() {
  const ReturnCode rc = serverApi_.queryPermissions();
  if (rc != Ok) {
    ZLOG_ERROR() << "Permission fetching failed.";
    return rc;
  }
  return setJsonOutput(ArgNameId::Permissions, "Couldn't set permissions as output value");
}

ReturnCode WorkflowSteps::fetchRequests() {
  const ReturnCode rc = serverApi_.queryRequestList();
  if (rc != Ok) {
    ZLOG_ERROR() << "Requests fetching failed";
    return rc;
  }
  return setJsonOutput(ArgNameId::Requests, "Couldn't set requests as output value");
}

ReturnCode WorkflowSteps::fetchAuthToken() {
  const QString userName = arguments_.getInputValue(ArgNameId::UserName).toString();
  QString password = arguments_.getInputValue(ArgNameId::Password).toString();
  const ReturnCode rc = serverApi_.requestToken(userName, password);
  wipe(password);
  if (rc != Ok) {
    ZLOG_ERROR() << "Could not fetch auth token for user" << userName;
    return rc;
  }
  if (!serverApi_.hasValidResponse(false)) {
    serverApi_.wipeLastResponse();
    ZLOG_ERROR() << "Could not parse server response.";
    return InvalidServerResponse;
  }
  const ReturnCode stored = accounts_->storeTokenData(userName, serverApi_.lastResponse());
  serverApi_.wipeLastResponse();
  return stored;
}

ReturnCode WorkflowSteps::persistPassword() {
  const QString userName = arguments_.getInputValue(ArgNameId::UserName).toString();
  QString password = arguments_.getInputValue(ArgNameId::Password).toString();
  if (checkString(password) != Ok) {
    return ValidationFailed;
  }
  ReturnCode rc = checkUsername(userName);
  if (rc != Ok) {
    wipe(password);
    return rc;
  }
  bool isGeneric = false;
  rc = serverApi_.queryUserIsGeneric(userName, &isGeneric);
  if (rc != Ok) {
    wipe(password);
    ZLOG_ERROR() << "Could not persist user password" << userName;
    return rc;
  }
  if (!isGeneric) {
    wipe(password);
    ZLOG_ERROR() << "User is not generic" << userName;
    return NotGenericAccount;
  }
  rc = accounts_->setPersistedPassword(userName, password, 0);
  wipe(password);
  return rc;
}

}  // namespace zarn
