#include "sign_call.h"

#include <zarnlib.h>

namespace zarn::cli {

QString SignTarget::subject() const {
  if (bySpid) {
    return QStringLiteral("SPID %1 key %2 content %3").arg(spid).arg(keyId).arg(contentId);
  }
  return QStringLiteral("operation %1").arg(guid);
}

QString SignTarget::mechanismName() const {
  return bySpid || mechanism.isEmpty() ? QStringLiteral("RSA_PKCS") : mechanism;
}

QString SignTarget::hashName() const {
  return bySpid || hash.isEmpty() ? QStringLiteral("SHA256") : hash;
}

bool isKnownMechanism(const QString& name) {
  return name == QLatin1String("RSA_PKCS") || name == QLatin1String("RSA_PKCS_PSS");
}

bool isKnownHash(const QString& name) {
  return name == QLatin1String("SHA256") || name == QLatin1String("SHA384") ||
         name == QLatin1String("SHA512");
}

CallOutcome signOne(const QByteArray& configPath, const SignTarget& target,
                    const SignableInput& input, LibraryText* result) {
  const QByteArray fileName = input.fileName().toUtf8();
  const unsigned int dataLength = input.size();
  const unsigned int fileSize = input.size();
  if (target.bySpid) {
    const QByteArray spid = target.spid.toUtf8();
    const QByteArray contentId = target.contentId.toUtf8();
    unsigned int keyId = target.keyId;
    return runCall(QStringLiteral("sign"), [&](int* code) {
      return KVB::sign_binary(spid.constData(), &keyId, contentId.constData(), input.data(),
                              &dataLength, result->receive(), configPath.constData(),
                              fileName.constData(), &fileSize, code);
    });
  }
  const QByteArray guid = target.guid.toUtf8();
  const QByteArray mechanism = target.mechanism.toUtf8();
  const QByteArray hash = target.hash.toUtf8();
  return runCall(QStringLiteral("sign"), [&](int* code) {
    return ZARN::sign_binary(configPath.constData(), guid.constData(), mechanism.constData(),
                             hash.constData(), input.data(), &dataLength, result->receive(),
                             fileName.constData(), &fileSize, code);
  });
}

}  // namespace zarn::cli
