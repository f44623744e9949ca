// The body of the sign request: the hash or the caller's data, the signing
// mechanism, and a description of the calling host.
#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include "core/return_code.h"
#include "net/body_parts.h"

namespace zarn {

class IoArgumentSet;

// The sign request body of the call, {"input": {...}, "meta": {...}} in
// compact JSON with the members of each object in ascending order of their
// names. In payload mode the body refers to the caller's data, which must
// stay in place until the request is sent. *logText receives the same
// document with the Base64 payload replaced by its size, for the log.
// InternalError ("Hash is missing") in hash mode without hash bytes; the
// argument set's error without signable data in payload mode.
ReturnCode buildSignRequestBody(const IoArgumentSet& arguments, BodyParts* body, QString* logText);

// The "meta" object: host, operating system, addresses, data and file sizes.
QJsonObject hostMetadata(const IoArgumentSet& arguments);

}  // namespace zarn
