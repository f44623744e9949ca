// The KVB family: permissions rewritten into the KVB layout, and the signing
// defaults a KVB call takes from its sign operation.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "core/constants.h"
#include "core/io_argument_set.h"
#include "core/json_limits.h"
#include "logging/log.h"
#include "net/server_api.h"
#include "net/token_mask.h"
#include "steps/workflow_steps.h"

namespace zarn {

namespace {

// A member whose source is missing stays out of the result.
void copyIfPresent(QJsonObject& target, const QString& name, const QJsonValue& value) {
  if (!value.isUndefined()) {
    target.insert(name, value);
  }
}

QJsonObject useCase(const QJsonObject& signOperation) {
  QJsonObject result;
  copyIfPresent(result, QStringLiteral("Name"), signOperation.value(QStringLiteral("name")));
  copyIfPresent(result, QStringLiteral("guid"), signOperation.value(QStringLiteral("guid")));
  const QJsonObject tags = signOperation.value(QStringLiteral("tags")).toObject();

  QJsonValue keyId = tags.value(QStringLiteral("key_id"));
  if (keyId.isString()) {
    bool ok = false;
    const int number = keyId.toString().toInt(&ok, 10);
    if (ok) {
      keyId = number;
    } else {
      ZLOG_WARN() << "Type conversion (from string to int) for KeyID failed. Value:" << keyId;
    }
  }
  copyIfPresent(result, QStringLiteral("KeyID"), keyId);

  const QJsonValue contentIdValue = tags.value(QStringLiteral("content_id"));
  if (!contentIdValue.isUndefined()) {
    QString contentId = contentIdValue.toString();
    if (!contentId.isEmpty() && !contentId.startsWith(QLatin1String("0x"))) {
      contentId.prepend(QLatin1String("0x"));
    }
    result.insert(QStringLiteral("ContentID"), contentId);
  }
  return result;
}

bool holdsSigners(const QJsonObject& signOperation) {
  return signOperation.value(QStringLiteral("permissions"))
      .toArray()
      .contains(QJsonValue(QStringLiteral("signers")));
}

}  // namespace

ReturnCode WorkflowSteps::transformPermissionsToKvb() {
  ZLOG_DEBUG() << "Started Json transformation for KVB";
  const QByteArray current = arguments_.getOutputValue(ArgNameId::Permissions).toByteArray();
  if (current == kInternalErrorString) {
    ZLOG_ERROR() << "Couldn't tranform permissions to KVB format.";
    return InternalError;
  }
  const QJsonDocument document = QJsonDocument::fromJson(current);
  if (document.isNull() || document.isEmpty()) {
    ZLOG_ERROR() << "Couldn't construct Json object from given string.";
    return InternalError;
  }
  const QJsonObject server = document.object();
  const QJsonArray projects = server.value(QStringLiteral("projects")).toArray();
  if (server.value(QStringLiteral("count")).toInt(0) != projects.size()) {
    ZLOG_ERROR() << "'count' value in the response didn't match the number of 'projects' entries";
    return InvalidServerResponse;
  }

  QJsonArray userRights;
  for (const QJsonValue& projectValue : projects) {
    const QJsonObject project = projectValue.toObject();
    QJsonObject right;
    copyIfPresent(right, QStringLiteral("Name"), project.value(QStringLiteral("name")));
    copyIfPresent(right, QStringLiteral("guid"), project.value(QStringLiteral("guid")));
    copyIfPresent(right, QStringLiteral("SPID"),
                  project.value(QStringLiteral("tags")).toObject().value(QStringLiteral("spid")));
    QJsonArray useCases;
    for (const QJsonValue& operation : project.value(QStringLiteral("sign_operations")).toArray()) {
      if (holdsSigners(operation.toObject())) {
        useCases.append(useCase(operation.toObject()));
      }
    }
    right.insert(QStringLiteral("UseCases"), useCases);
    userRights.append(right);
  }

  const QByteArray transformed =
      outputJson(QJsonDocument(QJsonObject{{QStringLiteral("UserRights"), userRights}}),
                 serverApi_.lastResponse().size());
  arguments_.setOutputValue(ArgNameId::Permissions, transformed);
  // Members are copied whatever they hold, tokens included.
  ZLOG_DEBUG() << "Transformed permissions:" << maskTokens(transformed);
  return Ok;
}

// KVB hosts name neither a mechanism nor a hash: the sign operation's own
// hashing algorithm is used, with PKCS#1 v1.5, so that hash-mode operations
// can be signed and every signature verified as for the ZARN family.
ReturnCode WorkflowSteps::adoptSignOperationDefaults() {
  if (arguments_.findInput(ArgNameId::HashAlgorithmName) == nullptr) {
    const QString algorithm = arguments_.signOperation().hashingAlgorithm;
    if (hashAlgorithmNamed(algorithm) == HashAlgorithm::NotSet) {
      ZLOG_ERROR() << "Sign operation names no usable hash algorithm:" << algorithm;
      return InternalError;
    }
    arguments_.addInput(ArgNameId::HashAlgorithmName, algorithm, ArgTypeId::String);
  }
  if (arguments_.findInput(ArgNameId::Mechanism) == nullptr) {
    arguments_.addInput(ArgNameId::Mechanism, QStringLiteral("RSA_PKCS"), ArgTypeId::String);
  }
  return Ok;
}

}  // namespace zarn
