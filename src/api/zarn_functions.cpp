// The ZARN family of exported functions: identity, signing, permissions and
// request queries.
#include "zarnlib.h"

#include <QByteArray>
#include <QString>

#include "api/argument_helpers.h"
#include "api/document_query.h"
#include "core/io_argument_set.h"
#include "core/output_marshalling.h"
#include "logging/log.h"
#include "workflow/call_frame.h"

using namespace zarn;

namespace ZARN {

// The braces build the description in place: the name, the method kind, the workflow schemes and a
// flag. std::nullopt says that there is no input beside the configuration file, and
// ArgNameId::Identity names the output that goes to the caller's pointer.
int get_identity(const char* configFile, char** identity, int* code) {
  return runDocumentQuery(code,
                          {"ZARN::get_identity()",
                           MethodKind::Identity,
                           {WorkflowScheme::Identity, WorkflowScheme::Server},
                           false},
                          configFile, std::nullopt, ArgNameId::Identity, identity);
}

// Takes the same path as get_identity; only the description, with its flag set to true, and the
// output name differ.
int fetch_user_permissions(const char* configFile, char** permissions, int* code) {
  return runDocumentQuery(code,
                          {"ZARN::fetch_user_permissions()",
                           MethodKind::Permissions,
                           {WorkflowScheme::Permissions, WorkflowScheme::Server},
                           true},
                          configFile, std::nullopt, ArgNameId::Permissions, permissions);
}

// The filter comes before configFile here, while the other functions of this family take
// configFile first. Both are const char*, so swapped arguments still compile.
int fetch_requests(const char* filter, const char* configFile, char** requests, int* code) {
  // No filter means every request: the input stays unregistered and the
  // list is fetched unfiltered. Text that is not JSON is still refused, since
  // silently listing everything would hide the caller's mistake.
  const bool noFilter = filter == nullptr || *filter == '\0';
  // The filter travels as the optional extra input. Null and "" give std::nullopt, but a single
  // space is not empty and is registered as JSON text. The explicit std::optional around
  // ExtraInput is needed because the two branches of ?: must share a type, and std::nullopt does
  // not convert to a plain ExtraInput.
  return runDocumentQuery(
      code,
      {"ZARN::fetch_requests()",
       MethodKind::RequestList,
       {WorkflowScheme::RequestList, WorkflowScheme::Server},
       false},
      configFile,
      noFilter ? std::nullopt
               : std::optional<ExtraInput>(
                     ExtraInput{ArgNameId::RequestFilter, textArgument(filter), ArgTypeId::Json}),
      ArgNameId::Requests, requests);
}

// Calls runWorkflowCall itself instead of runDocumentQuery, with its own registration lambda. The
// answer leaves through deliverSignResult, as in sign_binary, so a change to that function affects
// both.
int fetch_request_id(const char* configFile, const char* requestId, char** result, int* code) {
  const ExportDescription description{"ZARN::fetch_request_id()",
                                      MethodKind::RequestById,
                                      {WorkflowScheme::RequestById, WorkflowScheme::Server},
                                      true};
  return runWorkflowCall(
      code, description,
      [&](IoArgumentSet& arguments) {
        ZLOG_DEBUG() << "Registering inputs";
        // The request ID is registered first, as a GUID; if it is refused, the configuration file
        // is not registered at all.
        if (!arguments.addInput(ArgNameId::RequestId, textArgument(requestId), ArgTypeId::Guid) ||
            !arguments.addInput(ArgNameId::ConfigFile, textArgument(configFile), ArgTypeId::File)) {
          return InvalidInput;
        }
        return Ok;
      },
      [&](const IoArgumentSet& arguments) { return deliverSignResult(arguments, result); });
}

// Signs raw data only: there is no way to pass a digest here. The lengths arrive as pointers and
// are handed on as such, fileSize to numberArgument and dataLength to setSignableData.
int sign_binary(const char* configFile, const char* signOperationGuid, const char* mechanism,
                const char* hashAlgorithm, const unsigned char* data,
                const unsigned int* dataLength, char** result, const char* fileName,
                const unsigned int* fileSize, int* code) {
  const ExportDescription description{"ZARN::sign_binary()",
                                      MethodKind::Signing,
                                      {WorkflowScheme::Sign, WorkflowScheme::Server},
                                      true};
  return runWorkflowCall(
      code, description,
      [&](IoArgumentSet& arguments) {
        // Null and "" both select the default, so a caller can leave out the mechanism, the hash
        // algorithm or both. The null test must come before the character is read.
        const char* chosenMechanism =
            (mechanism == nullptr || *mechanism == '\0') ? "RSA_PKCS" : mechanism;
        const char* chosenHash =
            (hashAlgorithm == nullptr || *hashAlgorithm == '\0') ? "SHA256" : hashAlgorithm;
        ZLOG_DEBUG() << "Registering inputs";
        // What is registered are the chosen names, not the raw parameters, so the rest of the
        // workflow sees "RSA_PKCS" and "SHA256" instead of an empty input.
        if (!arguments.addInput(ArgNameId::SignOperationGuid, textArgument(signOperationGuid),
                                ArgTypeId::Guid) ||
            !arguments.addInput(ArgNameId::ConfigFile, textArgument(configFile), ArgTypeId::File) ||
            !arguments.addInput(ArgNameId::FileName, textArgument(fileName), ArgTypeId::String) ||
            !arguments.addInput(ArgNameId::FileSize, numberArgument(fileSize), ArgTypeId::Number) ||
            !arguments.addInput(ArgNameId::Mechanism, textArgument(chosenMechanism),
                                ArgTypeId::String) ||
            !arguments.addInput(ArgNameId::HashAlgorithmName, textArgument(chosenHash),
                                ArgTypeId::String)) {
          return InvalidInput;
        }
        // Reached only when the named inputs were all accepted, which keeps the two failures
        // apart: InvalidInput for one of those, NullDataPointer for the data or its length.
        if (!arguments.setSignableData(data, dataLength)) {
          return NullDataPointer;
        }
        return Ok;
      },
      [&](const IoArgumentSet& arguments) { return deliverSignResult(arguments, result); });
}

}  // namespace ZARN
