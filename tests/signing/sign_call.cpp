/*
 * Runs the library's C++ and C signing calls and turns their out-parameters into one SignOutcome,
 * so that tests can compare both interfaces in the same way. Each wrapper starts with a null
 * result and a zero code, records whether a result came back, and takes over its text. The
 * remaining functions pick the sign requests out of the server's record and read members of their
 * JSON.
 */
#include "sign_call.h"

#include <QJsonDocument>

#include "host_account.h"
#include "library_text.h"
#include "zarn.h"
#include "zarnlib.h"

namespace zarn::test {

// Text that is empty or not a JSON object gives an empty object, so request() and later lookups
// yield empty values too.
QJsonObject SignOutcome::document() const { return QJsonDocument::fromJson(text).object(); }

QJsonObject SignOutcome::request() const {
  return document().value(QLatin1String("sign_request")).toObject();
}

SignOutcome signBinary(const QByteArray& config, const SignInput& input) {
  SignOutcome outcome;
  // This interface takes the length and the file size through pointers, the length as an unsigned
  // int; the C calls below take both by value.
  const auto length = static_cast<unsigned int>(input.data.size());
  char* result = nullptr;
  int code = 0;
  outcome.status =
      ZARN::sign_binary(config.constData(), input.guid, input.mechanism, input.hashName,
                        reinterpret_cast<const unsigned char*>(input.data.constData()), &length,
                        &result, input.fileName, &input.fileSize, &code);
  outcome.code = codeBits(code);
  // Kept apart from the text, since an empty text alone cannot tell a null result from an empty
  // string.
  outcome.handedOut = result != nullptr;
  outcome.text = takeText(result);
  return outcome;
}

namespace {

// Takes ownership of result: the text is copied first, then the buffer goes back through
// zarn_free, so callers must not use the pointer again.
SignOutcome fromC(int status, int code, char* result) {
  SignOutcome outcome;
  outcome.status = status;
  outcome.code = codeBits(code);
  outcome.handedOut = result != nullptr;
  if (result != nullptr) {
    outcome.text = QByteArray(result);
    zarn_free(result);
  }
  return outcome;
}

const unsigned char* bytesOf(const QByteArray& data) {
  return reinterpret_cast<const unsigned char*>(data.constData());
}

}  // namespace

SignOutcome signBinaryC(const QByteArray& config, const SignInput& input) {
  char* result = nullptr;
  int code = 0;
  const int status = zarn_sign_binary(
      config.constData(), input.guid, input.mechanism, input.hashName, bytesOf(input.data),
      static_cast<size_t>(input.data.size()), &result, input.fileName, input.fileSize, &code);
  return fromC(status, code, result);
}

SignOutcome signDigestC(const QByteArray& config, const SignInput& input,
                        const QByteArray& digest) {
  char* result = nullptr;
  int code = 0;
  // constData() of a null QByteArray is still a valid pointer, so a null digest is passed on as
  // nullptr explicitly. An empty but non-null one keeps its pointer with length 0. digestOf
  // returns a null array for an unknown digest name.
  const int status = zarn_sign_digest(config.constData(), input.guid, input.mechanism,
                                      input.hashName, digest.isNull() ? nullptr : bytesOf(digest),
                                      static_cast<size_t>(digest.size()), &result, input.fileName,
                                      input.fileSize, &code);
  return fromC(status, code, result);
}

SignOutcome fetchRequestId(const QByteArray& config, const QByteArray& requestId) {
  SignOutcome outcome;
  char* result = nullptr;
  int code = 0;
  outcome.status =
      ZARN::fetch_request_id(config.constData(), requestId.constData(), &result, &code);
  outcome.code = codeBits(code);
  outcome.handedOut = result != nullptr;
  outcome.text = takeText(result);
  return outcome;
}

std::vector<RecordedRequest> signPosts(const DevServer& server) {
  std::vector<RecordedRequest> posts;
  const QString prefix = server.signingPath(QStringLiteral("P1"));
  for (const RecordedRequest& request : server.requests()) {
    // Matching by prefix lets the path continue after the P1 part; requests with another method
    // are left out, and the recorded order is kept.
    if (request.method == QLatin1String("POST") && request.path.startsWith(prefix)) {
      posts.push_back(request);
    }
  }
  return posts;
}

QJsonObject postedInput(const RecordedRequest& post) {
  return QJsonDocument::fromJson(post.body).object().value(QLatin1String("input")).toObject();
}

QByteArray base64Member(const QJsonObject& object, const char* member) {
  // A missing member or one that is not a string decodes to an empty array, which then fails the
  // caller's comparison or signature check.
  return QByteArray::fromBase64(object.value(QLatin1String(member)).toString().toLatin1());
}

}  // namespace zarn::test
