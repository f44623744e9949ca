// What the fuzz targets share: a private home with one account that holds a
// token and a client configuration for made-up servers, the workflow of an
// exported call run against canned replies (the transport interface, as the
// exports run it otherwise), the log lines written for one input, and the
// way a target reports a broken property.
#pragma once

#include <QByteArray>
#include <QJsonDocument>
#include <QString>
#include <QStringList>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/arg_ids.h"
#include "core/io_argument_set.h"
#include "core/return_code.h"
#include "core/workflow_scheme.h"
#include "net/canned_transport.h"

namespace zarn::fuzz {

inline constexpr char kUser[] = "fuzzer";
inline constexpr char kStoredToken[] = "stored-fuzz-token-0123456789";
inline constexpr char kSigningHost[] = "signing.fuzz.invalid";
inline constexpr char kAuthHost[] = "auth.fuzz.invalid";

struct FuzzHome {
  QString dir;        // HOME
  QString config;     // client.ini
  QString webApiDef;  // webapi.json
  QString caPath;     // ca.pem
};

// Made on first use in a new temporary folder (HOME points there, the
// credential store is the file store, the data-protection key is fixed so
// that sealed seeds open), and removed when the process exits.
const FuzzHome& fuzzHome();

// Collects every log line, at debug level, from now until the next call.
// Every target calls it first for each input, so that lines do not pile up.
void startLogCapture();
const QStringList& capturedLines();

struct CannedReply {
  int status = 200;
  QByteArray body;
};

// Runs the workflow of an exported call: the call's schemes and method kind,
// the inputs already registered in `arguments`, and one canned reply per
// request in order. *sent receives what went out.
ReturnCode runWorkflow(const std::vector<WorkflowScheme>& schemes, MethodKind kind,
                       IoArgumentSet& arguments, const std::vector<CannedReply>& replies,
                       std::vector<CannedTransport::Sent>* sent = nullptr);

// The bytes of one input.
inline QByteArray bytesOf(const std::uint8_t* data, std::size_t size) {
  return QByteArray(reinterpret_cast<const char*>(data), static_cast<int>(size));
}

// A reply's document as the library reads it: the text up to its first NUL
// byte, decoded as UTF-8 (a malformed sequence becomes U+FFFD), then parsed.
// Parsing the raw bytes instead fails on such a sequence where the library
// goes on.
QJsonDocument replyDocument(const QByteArray& body);

// Writes `bytes` to `path` (replacing it), owner-only.
void writeFile(const QString& path, const QByteArray& bytes);

// Reports a broken property and aborts, which libFuzzer records as a crash
// with the input that caused it.
[[noreturn]] void fail(const char* property, const QString& detail = QString());

}  // namespace zarn::fuzz
