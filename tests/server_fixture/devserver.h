#pragma once

// A zarn-devserver for one test: a fresh directory, its own ports, stopped
// and removed when the object goes. Integration tests of libzarn.so and unit
// tests of the server layer both use it; it does not link the library.
//
// Default data (DIR/data.json, also GET /data):
//
//   users      builder / builder-pass   generic
//              alice   / alice-pass     not generic
//              carol   / carol-pass     generic, no permission anywhere
//   projects   Firmware  SPID "5A1D0001"  kFirmwareGuid
//              Desktop   SPID "5A1D0002"  kDesktopGuid
//   sign operations (Key ID, Content ID, mode, algorithm, who holds "signers"):
//     fw-release-sha256  Firmware 1 c0de01 hash    SHA256  builder, alice
//     fw-release-sha384  Firmware 2 c0de02 hash    SHA384  builder
//     fw-release-sha512  Firmware 3 c0de03 hash    SHA512  builder
//     fw-payload         Firmware 4 c0de04 payload SHA256  builder, alice
//     fw-async           Firmware 5 c0de05 hash    SHA256  builder; pending for 2 by-id polls
//     fw-rsa3072         Firmware 6 c0de06 hash    SHA256  builder; 3072-bit key
//     desk-audit         Desktop  1 d0de01 hash    SHA256  alice (builder: viewers, approvers)
//     desk-viewonly      Desktop  2 d0de02 hash    SHA256  nobody (builder, alice: viewers)
//   token lifetime 3600 s
//   mechanism_type: null or "RSA_PKCS" (PKCS#1 v1.5), "RSA_PKCS_PSS" (PSS over SHA-256);
//   any other name is refused with 400
//
// Data format, for setData():
//   {"token_lifetime_seconds": 3600,            // 0 issues tokens that are already expired
//    "users": [{"name", "password", "generic": bool}],
//    "projects": [{"name", "guid", "spid": hex text}],
//    "sign_operations": [{"name", "guid", "project": project guid, "key_id": number,
//        "content_id": hex text, "key_size": 2048, "payload_required": bool,
//        "hashing_algorithm": "SHA256" | "SHA384" | "SHA512" (any text is kept; payload mode
//        then fails the request), "pending_polls": number of by-id polls that answer "pending",
//        "permissions": {"<user>": ["signers", "viewers", ...]}}]}
//   The signing key belongs to project + Key ID; a new pair gets a new key on first use.
//   setData() replaces the live data only; DIR/data.json is not rewritten.
//
// Fault format, for addFault(); every fault matches on
//   "listener": "signing" | "auth" | "other_ca" | "bad_cipher" | "tls13_only" |
//               "intermediate" | "other_groups" | "sink"
//               (absent: any),
//   "method": "GET" | "POST" ... (absent: any),
//   "path": prefix of the request path as sent, e.g. signingPath("P1") (absent: any),
// and lasts "times": N uses (default 1) or "always": true. "kind" is one of
//   "status"            answer {"status": 503, "body": "text" | {...} | [...],
//                       "content_type": optional} instead of handling the request;
//                       "body_base64" gives the body as bytes, "headers" {"Name": "value"}
//                       adds reply headers
//   "refuse_token"      401 on signing-server routes whatever token is sent
//   "delay"             wait {"ms": N}, then handle normally
//   "hang"              never answer until the server stops
//   "malformed_json"    a body that is not JSON
//   "truncated_json"    the first half of the real body
//   "nul_byte"          a NUL byte at {"offset": N}; without offset the NUL follows the
//                       real body, followed by more JSON text
//   "corrupt_signature" one bit of "signature" flipped
//   "foreign_signature" "signature" made by a key other than the one served
//   "drop_member"       {"member": "name"} removed from the reply, from its "sign_request"
//                       object and from every element of its "results"
//   "close", "reset"    the connection closed (FIN) or reset (RST) without a reply,
//                       {"when": "before"} the request is handled (default) or "after"
//   "cut_reply"         the reply's header and half its body, then the connection closed
//   "drip"              the reply one byte (one TLS record) every {"ms": N}, from its first
//                       byte or, with {"from": "body"}, its header at once; then closed
//   "pad_reply"         an object reply grown to exactly {"bytes": N} bytes by a
//                       "padding" member of blanks
// The "before" kinds (status, refuse_token, delay, hang, close and reset before) are
// tried first; matching "after" kinds all apply, in the order they were added (of the
// connection kinds only the first).
// A sign request with an Idempotency-Key the server saw from the same user within
// 24 h gets the earlier reply and makes no new request; "--idempotency-keys" in
// Options::extraArgs writes IDEMPOTENCY_KEYS=true into client.ini.
//
// Extra listeners (Options::extraArgs): "--other-ca-listener" (a certificate of
// another CA), "--bad-cipher-listener" (only a suite the client never offers),
// "--tls13-only-listener", "--intermediate-listener" (a certificate of an
// intermediate CA below the CA, intermediate-ca.crt in dir(), presented with
// its chain), "--other-groups-listener" (key exchange with P-521 and X448
// only), and "--sink-listener": the signing routes, except
// that a POST body is read and dropped and answered at once with a pending
// sign request ({"sign_request": {"id", "status": "pending"}}).

#include <sys/types.h>
#include <QJsonObject>
#include <QMap>
#include <QString>
#include <QStringList>
#include <chrono>
#include <memory>
#include <vector>

#include "deadline.h"

namespace zarn::test {

namespace devdata {
inline constexpr const char kBuilder[] = "builder";
inline constexpr const char kBuilderPassword[] = "builder-pass";
inline constexpr const char kAlice[] = "alice";
inline constexpr const char kAlicePassword[] = "alice-pass";
inline constexpr const char kCarol[] = "carol";
inline constexpr const char kCarolPassword[] = "carol-pass";

inline constexpr const char kFirmwareGuid[] = "3f6c1a52-7d0e-4b8a-9c11-5e2f8a0b7d01";
inline constexpr const char kFirmwareSpid[] = "5A1D0001";
inline constexpr const char kDesktopGuid[] = "3f6c1a52-7d0e-4b8a-9c11-5e2f8a0b7d02";
inline constexpr const char kDesktopSpid[] = "5A1D0002";

struct SignOp {
  const char* name;
  const char* guid;
  const char* projectGuid;
  int keyId;
  const char* contentId;
};
inline constexpr SignOp kSha256{"fw-release-sha256", "9b2e4c60-1f3a-4d5b-8e7c-0a1b2c3d4e01",
                                kFirmwareGuid, 1, "c0de01"};
inline constexpr SignOp kSha384{"fw-release-sha384", "9b2e4c60-1f3a-4d5b-8e7c-0a1b2c3d4e02",
                                kFirmwareGuid, 2, "c0de02"};
inline constexpr SignOp kSha512{"fw-release-sha512", "9b2e4c60-1f3a-4d5b-8e7c-0a1b2c3d4e03",
                                kFirmwareGuid, 3, "c0de03"};
inline constexpr SignOp kPayload{"fw-payload", "9b2e4c60-1f3a-4d5b-8e7c-0a1b2c3d4e04",
                                 kFirmwareGuid, 4, "c0de04"};
inline constexpr SignOp kAsync{"fw-async", "9b2e4c60-1f3a-4d5b-8e7c-0a1b2c3d4e05", kFirmwareGuid, 5,
                               "c0de05"};
inline constexpr int kAsyncPendingPolls = 2;
inline constexpr SignOp kRsa3072{"fw-rsa3072", "9b2e4c60-1f3a-4d5b-8e7c-0a1b2c3d4e06",
                                 kFirmwareGuid, 6, "c0de06"};
inline constexpr SignOp kDeskAudit{"desk-audit", "9b2e4c60-1f3a-4d5b-8e7c-0a1b2c3d4e07",
                                   kDesktopGuid, 1, "d0de01"};
inline constexpr SignOp kDeskViewOnly{"desk-viewonly", "9b2e4c60-1f3a-4d5b-8e7c-0a1b2c3d4e08",
                                      kDesktopGuid, 2, "d0de02"};
}  // namespace devdata

struct RecordedRequest {
  QString listener, method, path, query;  // path and query as sent, still percent-encoded
  QMap<QString, QString> headers;         // names in lower case
  QByteArray body;
  qint64 bodySize = 0;  // the whole body's; a large body is recorded in part
  // The TLS connection it came on: its number on the listener (1, 2, ...),
  // the listener's handshakes so far, and what was negotiated and offered.
  int connection = 0;
  int handshakes = 0;
  QString tlsVersion, tlsCipher;
  QString tlsGroup;  // the key exchange group, as OpenSSL names it ("x25519")
  bool tlsResumed = false;
  QStringList offeredCiphers;  // the suites of the client's hello, in its order
};

// What a TLS listener counted since the server started.
struct TlsCounts {
  int handshakes = 0;   // completed, full or resumed
  int resumed = 0;      // of them, resumed sessions
  int connections = 0;  // accepted TLS connections
};

struct DevServerOptions {
  QStringList extraArgs;  // e.g. {"--other-ca-listener"}
  // A test still running that long after its server started waits on
  // something without a bound: the process ends with a line saying so.
  std::chrono::seconds deadline{240};
};

class DevServer {
 public:
  using Options = DevServerOptions;

  // Starts the server in a fresh copy of a prepared directory and waits until
  // it is ready; throws (failing the test) when it does not come up in time.
  explicit DevServer(Options options = {});
  ~DevServer();
  DevServer(const DevServer&) = delete;
  DevServer& operator=(const DevServer&) = delete;

  QString dir() const { return dir_; }
  QString configPath() const;
  QString caPath() const;
  QString webApiDefPath() const;
  QString signingUrl() const;
  QString authUrl() const;
  QString controlUrl() const;
  // The URL of an extra listener: "other_ca", "bad_cipher", "tls13_only",
  // "intermediate", "other_groups" or "sink".
  QString listenerUrl(const QString& name) const;
  QJsonObject ready() const { return ready_; }

  // The path word of P1..P7 in this server's web API definition, and the
  // request path it gives on the signing listener, for fault "path" members.
  QString apiPath(const QString& id) const;
  QString signingPath(const QString& id) const;
  QString tokenPath() const;

  QJsonObject data() const;
  void setData(const QJsonObject& data);
  std::vector<RecordedRequest> requests() const;
  // The sign requests the server made since it started, of every user.
  int signRequestCount() const;
  void clearRequests();
  // Counted on one listener; not reset by clearRequests().
  TlsCounts tlsCounts(const QString& listener) const;
  void addFault(const QJsonObject& fault);
  void clearFaults();
  // A fault for `method` requests on the signing listener below the path of
  // pathId ("P1" ...): `fault` holds "kind" and its members, and "times" or
  // "always" when it is to last longer than the next such request.
  void faultOn(const char* method, const char* pathId, QJsonObject fault);
  // The next such request is answered with `status` and `body` (an object or
  // array as JSON, a text as it is) instead of being handled.
  void answerNext(const char* method, const char* pathId, const QJsonValue& body, int status = 200,
                  const QString& contentType = {});

  // The SHA-256 digests (hex) of the bearer tokens the authentication
  // listener issued since the server started, in order; what a client
  // sends can be compared with what it was given.
  QStringList issuedTokenDigests() const;
  // The same digest of a token as a client sends it.
  static QString tokenDigest(const QString& token);

  // A new INI in dir() based on client.ini with keys replaced or added; an
  // empty value removes the key. Returns its path.
  QString writeConfig(const QMap<QString, QString>& overrides) const;

 private:
  QJsonObject control(const char* method, const QString& path, const QByteArray& body = {}) const;
  void stop();

  QString dir_;
  std::unique_ptr<Deadline> deadline_;
  pid_t pid_ = -1;
  QJsonObject ready_;
  mutable int configCount_ = 0;
};

}  // namespace zarn::test
