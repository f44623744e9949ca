#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace zarn::devserver {

// A fault either replaces the handling of a request ("before" kinds) or
// changes the reply the handler produced ("after" kinds).
struct Fault {
  enum class Kind {
    Status,            // answer with status and body instead of the handler
    RefuseToken,       // 401 on signing-server routes, whatever token is sent
    Delay,             // wait ms, then handle normally
    Hang,              // hold the request until the server stops
    MalformedJson,     // a body that is not JSON at all
    TruncatedJson,     // the first half of the real body
    NulByte,           // a NUL byte inserted into the real body
    CorruptSignature,  // one bit of "signature" flipped
    ForeignSignature,  // "signature" made with a key that is not the served one
    DropMember,        // the member named "member" removed from the reply
    Close,             // the connection closed without a reply ("when" before or after handling)
    Reset,             // the connection reset without a reply ("when" before or after handling)
    CutReply,          // the reply's header and half its body, then the connection closed
    Drip,              // the reply one byte every ms, from its first byte or ("from": "body")
                       // from its body on, then the connection closed
    PadReply,          // an object reply grown to exactly "bytes" bytes
  };
  int id = 0;
  Kind kind = Kind::Status;
  QString listener;   // empty: any listener
  QString method;     // empty: any method
  QString path;       // prefix of the request path as sent; empty: any path
  int remaining = 1;  // uses left; -1 for always
  int status = 500;
  QByteArray body;
  QByteArray contentType;
  QList<QPair<QByteArray, QByteArray>> headers;  // extra reply headers of a status fault
  int ms = 0;
  QString member;
  int offset = -1;             // NUL position; -1 puts it after the body, followed by junk
  bool afterHandling = false;  // Close and Reset: once the request was handled
  bool dripBodyOnly = false;   // Drip: the header goes out at once
  qint64 bytes = 0;            // PadReply: the size a padded reply grows to

  bool isBefore() const {
    return kind == Kind::Status || kind == Kind::RefuseToken || kind == Kind::Delay ||
           kind == Kind::Hang || ((kind == Kind::Close || kind == Kind::Reset) && !afterHandling);
  }
  // The reply does not go out as httplib would write it.
  bool takesConnection() const {
    return kind == Kind::Close || kind == Kind::Reset || kind == Kind::CutReply ||
           kind == Kind::Drip;
  }
  QJsonObject toJson() const;
};

class FaultStore {
 public:
  // Returns the new fault's id, or -1 with a reason for a malformed fault.
  int add(const QJsonObject& json, QString& error);
  void clear();
  QJsonArray list() const;

  // The faults of one phase that match a request; each use is counted here.
  std::vector<Fault> take(bool before, const QString& listener, const QString& method,
                          const QString& path, bool signingRoutes);

 private:
  mutable std::mutex mutex_;
  std::vector<Fault> faults_;
  int nextId_ = 1;
};

// Lets held requests end when the server stops, so a hanging request never
// keeps the server from shutting down.
class StopSignal {
 public:
  void trigger();
  bool stopping() const;
  // Returns true when it returned because the server stops.
  bool waitFor(int ms);
  void waitForever();

 private:
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  bool stopping_ = false;
};

}  // namespace zarn::devserver
