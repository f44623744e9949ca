/*
 * Turns a signing request, named either by a GUID or by SPID, key ID and content ID, into one
 * workflow call. Both calls build an ExportDescription and hand runWorkflowCall two lambdas: the
 * first registers the caller's arguments in an IoArgumentSet, the second passes that set and the
 * caller's result pointer to deliverSignResult. Registration ends in registerSignInput, which
 * takes either raw data or a digest whose length is checked against its hash algorithm. A code
 * other than Ok from these helpers becomes the result of the registration lambda.
 */
#include "api/sign_calls.h"

#include <QByteArray>

#include "api/argument_helpers.h"
#include "core/io_argument_set.h"
#include "logging/log.h"
#include "workflow/call_frame.h"

namespace zarn {

namespace {

// The permission view lists every ContentID with "0x" in front, so a host
// may hand that text back: one such prefix is dropped before the hex check
// and before the ID is sent. Anything else is left for the hex check.
QVariant contentIdArgument(const char* contentId) {
  // The tests run left to right, so the second character is read only after a '0' was found; for
  // the text "0" that is its terminator, still inside the string. "0x1F" goes on as "1F", while
  // "0x0x1F" keeps its second prefix.
  if (contentId != nullptr && contentId[0] == '0' && (contentId[1] == 'x' || contentId[1] == 'X')) {
    return textArgument(contentId + 2);
  }
  return textArgument(contentId);
}

// A digest is checked here, before any request: only its length tells a
// truncated or mislabelled digest from a good one.
ReturnCode registerDigest(IoArgumentSet& arguments, const SignInput& input,
                          const char* hashAlgorithm) {
  if (input.bytes == nullptr || !input.length) {
    return NullDataPointer;
  }
  const HashAlgorithm algorithm = hashAlgorithmNamed(QString::fromUtf8(hashAlgorithm));
  if (algorithm == HashAlgorithm::NotSet) {
    ZLOG_ERROR() << "Unknown hash algorithm for a digest:" << QString::fromUtf8(hashAlgorithm);
    return InvalidInput;
  }
  const int expected = kHashDigestSizes[static_cast<int>(algorithm)];
  // The expected size is widened to 64 bits rather than the length narrowed to int. A SHA256
  // digest has 32 bytes, and a length of 4294967328 (2^32 + 32) would pass for 32 if it were cut
  // to 32 bits.
  if (*input.length != static_cast<std::uint64_t>(expected)) {
    ZLOG_ERROR() << "A" << QString::fromUtf8(hashAlgorithm) << "digest has" << expected
                 << "bytes, not" << *input.length;
    return InvalidInput;
  }
  // This QByteArray constructor copies the bytes, so the registered digest does not depend on the
  // caller's buffer. The int size can stand in for the length because the two were just found
  // equal.
  arguments.setCallerDigest(QByteArray(reinterpret_cast<const char*>(input.bytes), expected));
  return Ok;
}

ReturnCode registerSignInput(IoArgumentSet& arguments, const SignInput& input,
                             const char* hashAlgorithm) {
  if (input.kind == SignInput::Kind::Digest) {
    return registerDigest(arguments, input, hashAlgorithm);
  }
  // The first test asks whether a length was given, not whether it is zero: a given 0 goes on to
  // setSignableData. It must come first, since an empty optional may not be dereferenced.
  if (!input.length || !arguments.setSignableData(input.bytes, *input.length)) {
    return NullDataPointer;
  }
  return Ok;
}

// Returns one of the two pointers without copying, so the result lives only as long as the text it
// came from.
const char* orDefault(const char* text, const char* fallback) {
  return (text == nullptr || *text == '\0') ? fallback : text;
}

}  // namespace

int signByGuidCall(int* code, const char* methodName, const GuidSignArguments& a) {
  const ExportDescription description{
      methodName, MethodKind::Signing, {WorkflowScheme::Sign, WorkflowScheme::Server}, true};
  return runWorkflowCall(
      code, description,
      [&](IoArgumentSet& arguments) {
        // The defaults are settled before registration so that the registered hash name and the
        // one a digest is measured against are the same. With a null hashAlgorithm, both are
        // "SHA256".
        const char* mechanism = orDefault(a.mechanism, "RSA_PKCS");
        const char* hashAlgorithm = orDefault(a.hashAlgorithm, "SHA256");
        ZLOG_DEBUG() << "Registering inputs";
        // The chain stops at the first refused input, and the ones after it are not registered.
        if (!arguments.addInput(ArgNameId::SignOperationGuid, textArgument(a.guid),
                                ArgTypeId::Guid) ||
            !arguments.addInput(ArgNameId::ConfigFile, textArgument(a.configFile),
                                ArgTypeId::File) ||
            !arguments.addInput(ArgNameId::FileName, textArgument(a.fileName), ArgTypeId::String) ||
            !arguments.addInput(ArgNameId::FileSize, a.fileSize, ArgTypeId::Number) ||
            !arguments.addInput(ArgNameId::Mechanism, textArgument(mechanism), ArgTypeId::String) ||
            !arguments.addInput(ArgNameId::HashAlgorithmName, textArgument(hashAlgorithm),
                                ArgTypeId::String)) {
          return InvalidInput;
        }
        // Comes last, so a refused argument is reported as InvalidInput even when the data pointer
        // is null too.
        return registerSignInput(arguments, a.input, hashAlgorithm);
      },
      [&](const IoArgumentSet& arguments) { return deliverSignResult(arguments, a.result); });
}

int kvbSignCall(int* code, const char* methodName, const KvbSignArguments& a) {
  const ExportDescription description{
      methodName,
      MethodKind::Signing,
      {WorkflowScheme::Sign, WorkflowScheme::Server, WorkflowScheme::Kvb},
      true};
  return runWorkflowCall(
      code, description,
      [&](IoArgumentSet& arguments) {
        ZLOG_DEBUG() << "Registering inputs";
        if (!arguments.addInput(ArgNameId::Spid, textArgument(a.spid), ArgTypeId::HexString) ||
            !arguments.addInput(ArgNameId::KeyId, a.keyId, ArgTypeId::Number) ||
            !arguments.addInput(ArgNameId::ContentId, contentIdArgument(a.contentId),
                                ArgTypeId::HexString) ||
            !arguments.addInput(ArgNameId::ConfigFile, textArgument(a.configFile),
                                ArgTypeId::File) ||
            !arguments.addInput(ArgNameId::FileName, textArgument(a.fileName), ArgTypeId::String) ||
            !arguments.addInput(ArgNameId::FileSize, a.fileSize, ArgTypeId::Number)) {
          return InvalidInput;
        }
        // No hash name is registered for this call, and null is passed on here; registerSignInput
        // does not look at it for raw data.
        return registerSignInput(arguments, a.input, nullptr);
      },
      [&](const IoArgumentSet& arguments) { return deliverSignResult(arguments, a.result); });
}

}  // namespace zarn
