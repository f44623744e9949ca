#include "request_log.h"

namespace zarn::devserver {

void RequestLog::add(const QJsonObject& record) {
  std::lock_guard<std::mutex> lock(mutex_);
  records_.append(record);
}

QJsonArray RequestLog::all() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return records_;
}

void RequestLog::clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  records_ = QJsonArray();
}

}  // namespace zarn::devserver
