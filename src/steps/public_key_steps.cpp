// Public keys for the caller: the key of a Key ID looked up on the server,
// and the DER form of the key of a completed sign request.
#include <QJsonDocument>
#include <QJsonObject>

#include "core/constants.h"
#include "core/io_argument_set.h"
#include "core/json_limits.h"
#include "core/workflow_scheme.h"
#include "crypto/public_key.h"
#include "logging/log.h"
#include "net/server_api.h"
#include "net/token_mask.h"
#include "steps/base64_member.h"
#include "steps/workflow_steps.h"

namespace zarn {

namespace {

// The key members of a public key reply are those of a sign reply: Base64
// "modulus" and "exponent". Ok with a null *key when the reply carries no
// key; PublicKeyError when a member is not Base64, rather than the key that
// the decodable rest of it would make.
ReturnCode keyFromReply(const QJsonObject& reply, std::unique_ptr<PublicKey>* key) {
  if (!reply.value(QStringLiteral("modulus")).isString() ||
      !reply.value(QStringLiteral("exponent")).isString()) {
    return Ok;
  }
  const std::optional<QByteArray> modulus = base64Member(reply, "modulus");
  const std::optional<QByteArray> exponent = base64Member(reply, "exponent");
  if (!modulus || !exponent) {
    ZLOG_ERROR() << "Public key members are not valid Base64";
    return PublicKeyError;
  }
  *key = std::make_unique<PublicKey>(*modulus + *exponent, static_cast<int>(modulus->size()));
  return Ok;
}

}  // namespace

ReturnCode WorkflowSteps::fetchPublicKey() {
  ReturnCode rc = serverApi_.queryPublicKey({ArgNameId::KeyId}, arguments_.projectGuid());
  if (rc != Ok) {
    ZLOG_ERROR() << "Fetching public key failed";
    return rc;
  }
  const QJsonDocument document = QJsonDocument::fromJson(serverApi_.lastResponse().toUtf8());
  const QJsonObject reply = document.object();
  const QJsonValue found = reply.value(QStringLiteral("found"));
  if (!found.isBool() || !found.toBool()) {
    const QJsonValue message = reply.value(QStringLiteral("message"));
    if (message.isString()) {
      ZLOG_ERROR() << "Server message:" << maskTokens(message.toString());
    } else {
      ZLOG_ERROR() << "Server message:"
                   << "No message provided";
    }
    return PublicKeyNotFound;
  }

  const QVariant* format = arguments_.findInput(ArgNameId::PublicKeyFormat);
  if (format == nullptr) {
    arguments_.addOutput(ArgNameId::PublicKey, ArgTypeId::Json);
    ZLOG_DEBUG() << "No encoding needed for the public key";
    return arguments_.setOutputValue(ArgNameId::PublicKey,
                                     outputJson(document, serverApi_.lastResponse().size()));
  }
  const int keyType = format->toInt();
  std::unique_ptr<PublicKey> key;
  if (keyType == 0 || keyType == 1) {
    ZARN_RETURN_IF_FAILED(keyFromReply(reply, &key));
  }
  switch (keyType) {
    case 1:
      arguments_.addOutput(ArgNameId::PublicKey, ArgTypeId::ByteArray);
      if (key) {
        ZARN_RETURN_IF_FAILED(keepPublicKey(arguments_, *key));
      }
      schemes_.addScheme(WorkflowScheme::PublicKeyToDer);
      return Ok;
    case 0:
      arguments_.addOutput(ArgNameId::PublicKey, ArgTypeId::String);
      // A reply without the key must not hand the caller the output's
      // placeholder text as if it were a key.
      if (!key) {
        ZLOG_ERROR() << "Cannot encode public key. The object does not exist.";
        return InternalError;
      }
      {
        ZARN_RETURN_IF_FAILED(keepPublicKey(arguments_, *key));
        const QByteArray pem = arguments_.publicKey()->encode(PublicKeyEncoding::Pem);
        if (pem.isEmpty() || pem == kInternalErrorString) {
          ZLOG_ERROR() << "Public key encoding failed";
          return PublicKeyError;
        }
        ZARN_RETURN_IF_FAILED(arguments_.setOutputValue(ArgNameId::PublicKey, pem));
      }
      schemes_.addScheme(WorkflowScheme::PublicKeyAsText);
      return Ok;
    default:
      ZLOG_ERROR() << "Unknown key type";
      return ValidationFailed;
  }
}

ReturnCode WorkflowSteps::publicKeyToDer() {
  const PublicKey* key = arguments_.publicKey();
  if (key == nullptr) {
    ZLOG_ERROR() << "Cannot encode public key. The object does not exist.";
    return InternalError;
  }
  const QByteArray der = key->encode(PublicKeyEncoding::Der);
  if (der.isEmpty() || der == kInternalErrorString) {
    ZLOG_ERROR() << "Public key encoding failed";
    return PublicKeyError;
  }
  const ReturnCode rc = arguments_.setOutputValue(ArgNameId::PublicKey, der);
  if (rc == Ok) {
    ZLOG_DEBUG() << "Step 'public to der' finished";
  }
  return rc;
}

}  // namespace zarn
