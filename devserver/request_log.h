#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <mutex>

namespace zarn::devserver {

// Every request the signing and authentication listeners received, for tests
// to inspect through the control listener. It holds credentials as they were
// sent, which is why the control listener binds to loopback only and the
// record is never written to a log.
class RequestLog {
 public:
  void add(const QJsonObject& record);
  QJsonArray all() const;
  void clear();

 private:
  mutable std::mutex mutex_;
  QJsonArray records_;
};

}  // namespace zarn::devserver
