#include "api/query_calls.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <cstring>
#include <new>

#include "api/argument_helpers.h"
#include "api/document_query.h"
#include "core/io_argument_set.h"
#include "logging/log.h"
#include "workflow/call_frame.h"

namespace zarn {

int getIdentityCall(int* code, const char* methodName, const char* configFile, char** identity) {
  return runDocumentQuery(
      code,
      {methodName, MethodKind::Identity, {WorkflowScheme::Identity, WorkflowScheme::Server}, false},
      configFile, std::nullopt, ArgNameId::Identity, identity);
}

int fetchPermissionsCall(int* code, const char* methodName, PermissionLayout layout,
                         const char* configFile, char** permissions) {
  std::vector<WorkflowScheme> schemes{WorkflowScheme::Permissions, WorkflowScheme::Server};
  if (layout == PermissionLayout::Kvb) {
    schemes = {WorkflowScheme::Permissions, WorkflowScheme::Kvb, WorkflowScheme::Server};
  }
  // The KVB layout writes "Setting up method attributes" after creating the
  // engine; every other export writes it before.
  const bool attributesAfterEngine = layout == PermissionLayout::Kvb;
  return runDocumentQuery(
      code, {methodName, MethodKind::Permissions, schemes, true, attributesAfterEngine}, configFile,
      std::nullopt, ArgNameId::Permissions, permissions);
}

int fetchRequestsCall(int* code, const char* methodName, const char* configFile, const char* filter,
                      char** requests) {
  // No filter means every request: the input stays unregistered and the
  // list is fetched unfiltered. Text that is not JSON is still refused, since
  // silently listing everything would hide the caller's mistake.
  const bool noFilter = filter == nullptr || *filter == '\0';
  return runDocumentQuery(
      code,
      {methodName,
       MethodKind::RequestList,
       {WorkflowScheme::RequestList, WorkflowScheme::Server},
       false},
      configFile,
      noFilter ? std::nullopt
               : std::optional<ExtraInput>(
                     ExtraInput{ArgNameId::RequestFilter, textArgument(filter), ArgTypeId::Json}),
      ArgNameId::Requests, requests);
}

int fetchRequestByIdCall(int* code, const char* methodName, const char* configFile,
                         const char* requestId, char** result) {
  const ExportDescription description{methodName,
                                      MethodKind::RequestById,
                                      {WorkflowScheme::RequestById, WorkflowScheme::Server},
                                      true};
  return runWorkflowCall(
      code, description,
      [&](IoArgumentSet& arguments) {
        ZLOG_DEBUG() << "Registering inputs";
        if (!arguments.addInput(ArgNameId::RequestId, textArgument(requestId), ArgTypeId::Guid) ||
            !arguments.addInput(ArgNameId::ConfigFile, textArgument(configFile), ArgTypeId::File)) {
          return InvalidInput;
        }
        return Ok;
      },
      [&](const IoArgumentSet& arguments) { return deliverSignResult(arguments, result); });
}

int fetchSignOperationCall(int* code, const char* methodName, const char* configFile,
                           const char* guid, char** operation) {
  const ExportDescription description{
      methodName,
      MethodKind::Signing,
      {WorkflowScheme::SignOperationDetails, WorkflowScheme::Server},
      true};
  return runWorkflowCall(
      code, description,
      [&](IoArgumentSet& arguments) {
        ZLOG_DEBUG() << "Registering inputs";
        if (!arguments.addInput(ArgNameId::SignOperationGuid, textArgument(guid),
                                ArgTypeId::Guid) ||
            !arguments.addInput(ArgNameId::ConfigFile, textArgument(configFile), ArgTypeId::File)) {
          return InvalidInput;
        }
        return Ok;
      },
      [&](const IoArgumentSet& arguments) -> ReturnCode {
        if (operation == nullptr) {
          ZLOG_ERROR() << "Output pointer for the sign operation is null";
          return InternalError;
        }
        const SignOperationRecord& record = arguments.signOperation();
        const QByteArray text =
            QJsonDocument(
                QJsonObject{{QStringLiteral("name"), record.name},
                            {QStringLiteral("guid"), record.guid},
                            {QStringLiteral("payload_required"), record.payloadRequired},
                            {QStringLiteral("hashing_algorithm"), record.hashingAlgorithm}})
                .toJson(QJsonDocument::Compact);
        char* copy = new (std::nothrow) char[static_cast<std::size_t>(text.size()) + 1];
        if (copy == nullptr) {
          return AllocationFailed;
        }
        std::memcpy(copy, text.constData(), static_cast<std::size_t>(text.size()) + 1);
        *operation = copy;
        return Ok;
      });
}

}  // namespace zarn
