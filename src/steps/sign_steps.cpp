// Turning an identified sign operation into a verified signature: hash the
// data when only a hash is sent, submit, read the request's status, take the
// signature and key out of a completed request and check the signature.
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdint>

#include "config/configuration_set.h"
#include "core/constants.h"
#include "core/io_argument_set.h"
#include "core/json_indent.h"
#include "core/json_limits.h"
#include "core/workflow_scheme.h"
#include "crypto/crypto_provider.h"
#include "crypto/public_key.h"
#include "logging/log.h"
#include "net/server_api.h"
#include "net/token_mask.h"
#include "steps/base64_member.h"
#include "steps/workflow_steps.h"

namespace zarn {

namespace {

// The server may wrap the request in "sign_request" or answer with it bare.
QJsonObject requestObject(const QJsonObject& reply) {
  const QJsonObject wrapped = reply.value(QStringLiteral("sign_request")).toObject();
  return wrapped.isEmpty() ? reply : wrapped;
}

// A member that is missing or not Base64 yields no bytes, so the key or
// signature built from it is refused later as invalid.
QByteArray decodeMember(const QJsonObject& object, const char* member) {
  return base64Member(object, member).value_or(QByteArray());
}

}  // namespace

ReturnCode WorkflowSteps::checkSignOperationIdentified() {
  if (!serverApi_.hasCommunicator()) {
    return InternalError;
  }
  if (!has(WorkflowScheme::Sign)) {
    return Ok;
  }
  if (!arguments_.signOperation().guid.isEmpty()) {
    return Ok;
  }
  ZLOG_ERROR() << "Sign operation not identified";
  return InternalError;
}

ReturnCode WorkflowSteps::calculateHash() {
  ZARN_RETURN_IF_FAILED(arguments_.setHashAlgorithmFromInput());
  const unsigned char* data = nullptr;
  std::uint64_t length = 0;
  ZARN_RETURN_IF_FAILED(arguments_.getSignableData(&data, &length));
  HashPayload hash;
  hash.algorithm = arguments_.hashAlgorithm();
  const ReturnCode rc =
      crypto_.hashData(hash.algorithm, data, static_cast<std::size_t>(length), hash.bytes);
  arguments_.setPayload(std::move(hash));
  return rc;
}

ReturnCode WorkflowSteps::takeCallerDigest() {
  // Only the server knows whether an operation takes the payload, so this is
  // the first moment to refuse, and it comes before anything is posted.
  if (arguments_.signOperation().payloadRequired) {
    ZLOG_ERROR() << "Sign operation" << arguments_.signOperation().name
                 << "requires the payload; a digest cannot be signed with it";
    return InvalidInput;
  }
  ZARN_RETURN_IF_FAILED(arguments_.setHashAlgorithmFromInput());
  const QByteArray& digest = arguments_.callerDigest();
  const HashAlgorithm algorithm = arguments_.hashAlgorithm();
  if (digest.size() != kHashDigestSizes[static_cast<int>(algorithm)]) {
    ZLOG_ERROR() << "A" << kHashAlgorithmNames[static_cast<int>(algorithm)] << "digest has"
                 << kHashDigestSizes[static_cast<int>(algorithm)] << "bytes, not" << digest.size();
    return InvalidInput;
  }
  ZLOG_INFO() << kHashAlgorithmNames[static_cast<int>(algorithm)]
              << "hash (computed by the caller):" << digest.toHex();
  arguments_.setPayload(HashPayload{digest, algorithm});
  return Ok;
}

ReturnCode WorkflowSteps::submitSignRequest() {
  ZARN_RETURN_IF_FAILED(serverApi_.postSignRequest());
  ZLOG_INFO() << "Signing request was successfully submitted";
  return Ok;
}

ReturnCode WorkflowSteps::fetchRequestDetails() {
  ZLOG_DEBUG() << "Getting details for the request";
  const QString requestId = arguments_.getInputValue(ArgNameId::RequestId).toString();
  if (requestId.isEmpty()) {
    return InternalError;
  }
  arguments_.setRequestId(requestId);
  const ReturnCode rc = serverApi_.queryRequestById();
  if (rc != Ok) {
    ZLOG_ERROR() << "Could not get request based on given ID";
    return rc;
  }
  return Ok;
}

ReturnCode WorkflowSteps::evaluateSignStatus() {
  const QByteArray replyText = serverApi_.lastResponse().toUtf8();
  const QJsonDocument document = QJsonDocument::fromJson(replyText);
  if (!document.isObject() || document.object().isEmpty()) {
    ZLOG_ERROR() << "Response is not a valid Json object";
    return InvalidServerResponse;
  }
  const QJsonObject request = requestObject(document.object());
  const QString status = request.value(QStringLiteral("status")).toString();
  if (status.isEmpty()) {
    ZLOG_ERROR() << "Cannot read status from the server response";
    return InvalidServerResponse;
  }
  if (status == QLatin1String("failed")) {
    ZLOG_ERROR() << "Signing failed."
                 << maskTokens(request.value(QStringLiteral("message")).toString());
    return SigningFailed;
  }
  if (status == QLatin1String("resolved")) {
    ZLOG_DEBUG() << "Signing request was completed";
    arguments_.setSigningMode(SigningMode::Completed);
  } else if (status == QLatin1String("initialized") || status == QLatin1String("pending")) {
    ZLOG_DEBUG() << "Asynchronous workflow of the sign request is not yet finished.";
    arguments_.setSigningMode(SigningMode::Pending);
  } else {
    ZLOG_ERROR() << "Unknown signing request status:" << status;
    return InvalidServerResponse;
  }

  arguments_.addOutput(ArgNameId::SignResult, ArgTypeId::Json);
  // The reply, parsed once, gives the signature and the key of a completed
  // request and the document the caller gets; that one is serialised once,
  // with the key added. Should taking them out fail, the caller still gets
  // the reply as it came.
  QJsonObject result = document.object();
  if (arguments_.signingMode() == SigningMode::Completed) {
    schemes_.addScheme(WorkflowScheme::PublicKeyToDer);
    ReturnCode rc = parseSignResponse(result);
    const char* failure = "Could not parse signing output";
    if (rc == Ok) {
      rc = addPublicKeyToRequestDocument(&result, replyText);
      failure = "Could not add public key der to output";
    }
    if (rc == Ok) {
      return Ok;
    }
    const ReturnCode set = arguments_.setOutputValue(
        ArgNameId::SignResult, outputJson(document, serverApi_.lastResponse().size()));
    if (set != Ok) {
      ZLOG_ERROR() << "Could not set output value";
      return set;
    }
    ZLOG_ERROR() << failure;
    return rc;
  }
  const ReturnCode rc = arguments_.setOutputValue(
      ArgNameId::SignResult, outputJson(document, serverApi_.lastResponse().size()));
  if (rc != Ok) {
    ZLOG_ERROR() << "Could not set output value";
    return rc;
  }
  return arguments_.signingMode() == SigningMode::Pending ? Ok : InternalError;
}

ReturnCode WorkflowSteps::parseSignResponse(const QJsonObject& reply) {
  if (!arguments_.addOutput(ArgNameId::Signature, ArgTypeId::ByteArray) ||
      !arguments_.addOutput(ArgNameId::PublicKey, ArgTypeId::ByteArray)) {
    return ValidationFailed;
  }
  ZLOG_DEBUG() << "Parsing signing request response";
  const QJsonObject request = requestObject(reply);

  const QByteArray signature = decodeMember(request, "signature");
  ZLOG_DEBUG() << "Signature size:" << signature.size();
  ZLOG_DEBUG() << "Signature hex:" << signature.toHex();
  ZARN_RETURN_IF_FAILED(arguments_.setOutputValue(ArgNameId::Signature, signature));

  const QByteArray modulus = decodeMember(request, "modulus");
  const QByteArray raw = modulus + decodeMember(request, "exponent");
  ZARN_RETURN_IF_FAILED(arguments_.setOutputValue(ArgNameId::PublicKey, raw));

  const ReturnCode rc = keepPublicKey(arguments_, PublicKey(raw, static_cast<int>(modulus.size())));
  schemes_.addScheme(WorkflowScheme::VerifySignature);
  return rc;
}

ReturnCode WorkflowSteps::addPublicKeyToRequestDocument(QJsonObject* document,
                                                        const QByteArray& replyText) {
  const PublicKey* key = arguments_.publicKey();
  const QByteArray der = key != nullptr ? key->encode(PublicKeyEncoding::Der) : QByteArray();
  if (der.isEmpty() || der == kInternalErrorString) {
    ZLOG_ERROR() << "Public key encoding failed";
    return PublicKeyError;
  }
  const QByteArray value = der.toBase64();
  const qint64 sourceSize = serverApi_.lastResponse().size();
  // The reply's own text with the member added before its closing brace,
  // indented straight from the text: what Qt writes of the document with
  // the member inserted, wherever indentLikeQt takes the text (it refuses
  // a reply that already has the member: a key twice).
  const int end = replyText.lastIndexOf('}');
  if (end > 0 && !replyText.contains('\0')) {
    const QByteArray added =
        replyText.left(end) + R"(,"public_key":{"format":"DER","value":")" + value + "\"}}";
    QByteArray indented;
    if (indentLikeQt(added, kMaxOutputGrowth * sourceSize + kOutputSlack, &indented)) {
      return arguments_.setOutputValue(ArgNameId::SignResult, indented);
    }
  }
  document->insert(QStringLiteral("public_key"),
                   QJsonObject{{QStringLiteral("format"), QStringLiteral("DER")},
                               {QStringLiteral("value"), QString::fromLatin1(value)}});
  return arguments_.setOutputValue(ArgNameId::SignResult,
                                   outputJson(QJsonDocument(*document), sourceSize));
}

ReturnCode WorkflowSteps::verifyReturnedSignature() {
  // With a caller's digest there is no data: the digest is all that is checked.
  const unsigned char* data = nullptr;
  std::uint64_t length = 0;
  if (!arguments_.hasCallerDigest()) {
    ZARN_RETURN_IF_FAILED(arguments_.getSignableData(&data, &length));
  }
  const QByteArray signature = arguments_.getOutputValue(ArgNameId::Signature).toByteArray();
  const QString mechanism = arguments_.getInputValue(ArgNameId::Mechanism).toString();
  const QString hashName = arguments_.getInputValue(ArgNameId::HashAlgorithmName).toString();
  const SignatureScheme scheme = (mechanism.isEmpty() || mechanism == QLatin1String("RSA_PKCS"))
                                     ? SignatureScheme::Pkcs1v15
                                     : SignatureScheme::Pss;
  const PublicKey* key = arguments_.publicKey();
  if (key == nullptr) {
    ZLOG_ERROR() << "Public key not valid";
    return SignatureVerificationFailed;
  }
  // The digest sent in hash mode is the one that was signed: verifying
  // against it spares a second pass over large data.
  const HashPayload& hash = arguments_.payload();
  const int hashIndex = static_cast<int>(hash.algorithm);
  const bool digestMatchesName = hash.algorithm != HashAlgorithm::NotSet && !hash.bytes.isEmpty() &&
                                 hashName == QLatin1String(kHashAlgorithmNames[hashIndex]);
  return crypto_.verifySignature(scheme, data, static_cast<std::size_t>(length), signature, *key,
                                 hashName, digestMatchesName ? hash.bytes : QByteArray());
}

}  // namespace zarn
