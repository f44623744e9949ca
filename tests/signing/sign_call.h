// The signing entry points as a host calls them (the C++ interface's and the
// C interface's), and what the stand-in server received from them.
#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <vector>

#include "devserver.h"

namespace zarn::test {

struct SignInput {
  const char* guid = nullptr;
  const char* mechanism = nullptr;
  const char* hashName = nullptr;
  QByteArray data;
  const char* fileName = "firmware.bin";
  unsigned int fileSize = 1024;
};

struct SignOutcome {
  int status = -1;
  unsigned code = 0;
  bool handedOut = false;  // the result pointer was set
  QByteArray text;         // the result text, when handed out
  QJsonObject document() const;
  // The request object: "sign_request" of the document.
  QJsonObject request() const;
};

SignOutcome signBinary(const QByteArray& config, const SignInput& input);
// zarn_sign_binary with input.data, and zarn_sign_digest with `digest` in
// place of the data (input.data is not used).
SignOutcome signBinaryC(const QByteArray& config, const SignInput& input);
SignOutcome signDigestC(const QByteArray& config, const SignInput& input, const QByteArray& digest);
SignOutcome fetchRequestId(const QByteArray& config, const QByteArray& requestId);

// The sign request posts that the server received, in order.
std::vector<RecordedRequest> signPosts(const DevServer& server);

// "input" of the body of a recorded post.
QJsonObject postedInput(const RecordedRequest& post);

QByteArray base64Member(const QJsonObject& object, const char* member);

}  // namespace zarn::test
