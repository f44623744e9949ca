/*
 * Chooses the library call for a sign target and runs it through runCall(). A SPID target sends
 * the whole data. An operation target sends small inputs whole, and for larger ones first asks the
 * server whether the payload is required; if not, it hashes the input locally and sends the
 * digest. An empty optional means that the input could not be read, while failures of the library
 * come back as a CallOutcome. A digest the user already has goes through signDigest(), with no
 * input at all.
 */
#include "sign_call.h"

#include <zarn.h>

#include <QJsonDocument>
#include <QJsonObject>

namespace zarn::cli {

namespace {

// What the server records as the file of a signed digest.
constexpr char kDigestFileName[] = "digest";

}  // namespace

QString SignTarget::subject() const {
  if (bySpid) {
    return QStringLiteral("SPID %1 key %2 content %3").arg(spid).arg(keyId).arg(contentId);
  }
  return QStringLiteral("operation %1").arg(guid);
}

// The effective name with the default filled in. The sign calls below pass the raw field instead,
// so an empty mechanism reaches the library empty.
QString SignTarget::mechanismName() const {
  return bySpid || mechanism.isEmpty() ? QStringLiteral("RSA_PKCS") : mechanism;
}

QString SignTarget::hashName() const {
  return bySpid || hash.isEmpty() ? QStringLiteral("SHA256") : hash;
}

bool isKnownMechanism(const QString& name) {
  return name == QLatin1String("RSA_PKCS") || name == QLatin1String("RSA_PKCS_PSS");
}

bool isKnownHash(const QString& name) { return digestLength(name) != 0; }

// Length in bytes, so SHA256 gives 256 / 8 = 32. Names are matched exactly, case included; 0 marks
// an unknown one, which isKnownHash() relies on.
int digestLength(const QString& hashName) {
  if (hashName == QLatin1String("SHA256")) {
    return 32;
  }
  if (hashName == QLatin1String("SHA384")) {
    return 48;
  }
  if (hashName == QLatin1String("SHA512")) {
    return 64;
  }
  return 0;
}

std::optional<CallOutcome> signOne(const QByteArray& configPath, const SignTarget& target,
                                   SignableInput& input, LibraryText* result, Duration duration) {
  const QByteArray fileName = input.fileName().toUtf8();
  if (target.bySpid) {
    // The library identifies the operation itself here, so it gets the data.
    if (!input.load()) {
      return std::nullopt;
    }
    // These arrays must be named locals: the library gets raw pointers into them, valid only while
    // they live.
    const QByteArray spid = target.spid.toUtf8();
    const QByteArray contentId = target.contentId.toUtf8();
    return runCall(
        QStringLiteral("sign"),
        [&](int* code) {
          return zarn_kvb_sign_binary(configPath.constData(), spid.constData(), target.keyId,
                                      contentId.constData(), input.data(),
                                      static_cast<std::size_t>(input.size()), result->receive(),
                                      fileName.constData(), input.size(), code);
        },
        duration);
  }
  const QByteArray guid = target.guid.toUtf8();
  const QByteArray mechanism = target.mechanism.toUtf8();
  const QByteArray hash = target.hash.toUtf8();
  // Sends the whole input; shared by the small case and by operations that require the payload.
  // The data is loaded only when this runs.
  const auto signData = [&]() -> std::optional<CallOutcome> {
    if (!input.load()) {
      return std::nullopt;
    }
    return runCall(
        QStringLiteral("sign"),
        [&](int* code) {
          return zarn_sign_binary(configPath.constData(), guid.constData(), mechanism.constData(),
                                  hash.constData(), input.data(),
                                  static_cast<std::size_t>(input.size()), result->receive(),
                                  fileName.constData(), input.size(), code);
        },
        duration);
  };
  // Small inputs are held whole anyway, which saves the extra question to the server.
  if (input.small()) {
    return signData();
  }
  // Whether the operation takes a hash decides whether the input is ever
  // held whole, and a stream cannot be read twice: ask first.
  LibraryText operation;
  const CallOutcome asked = runCall(
      QStringLiteral("sign"),
      [&](int* code) {
        return zarn_fetch_sign_operation(configPath.constData(), guid.constData(),
                                         operation.receive(), code);
      },
      Duration::Hidden);
  // The failed question stands as the outcome of the signing, so the caller sees its code and
  // nothing is signed.
  if (!asked.succeeded()) {
    return asked;
  }
  const QJsonObject details = QJsonDocument::fromJson(operation.bytes()).object();
  // A missing member or a reply that is not a JSON object counts as false and leads to the digest.
  if (details.value(QStringLiteral("payload_required")).toBool(false)) {
    return signData();
  }
  QByteArray digest;
  // Uses hashName(), so an empty hash field is computed as SHA256 and yields 32 bytes.
  if (!input.digest(target.hashName(), &digest)) {
    return std::nullopt;
  }
  return runCall(
      QStringLiteral("sign"),
      [&](int* code) {
        // Two sizes are passed: that of the digest, and that of the input it was made from.
        return zarn_sign_digest(configPath.constData(), guid.constData(), mechanism.constData(),
                                hash.constData(),
                                reinterpret_cast<const unsigned char*>(digest.constData()),
                                static_cast<std::size_t>(digest.size()), result->receive(),
                                fileName.constData(), input.size(), code);
      },
      duration);
}

// Sends target.digest as it stands, without checking its length against the hash. With no file
// behind it, a fixed name and a size of 0 are passed.
CallOutcome signDigest(const QByteArray& configPath, const SignTarget& target,
                       LibraryText* result) {
  const QByteArray guid = target.guid.toUtf8();
  const QByteArray mechanism = target.mechanism.toUtf8();
  const QByteArray hash = target.hash.toUtf8();
  return runCall(QStringLiteral("sign"), [&](int* code) {
    return zarn_sign_digest(configPath.constData(), guid.constData(), mechanism.constData(),
                            hash.constData(),
                            reinterpret_cast<const unsigned char*>(target.digest.constData()),
                            static_cast<std::size_t>(target.digest.size()), result->receive(),
                            kDigestFileName, 0, code);
  });
}

}  // namespace zarn::cli
