#pragma once

#include <QByteArray>
#include <QString>
#include <mutex>
#include <thread>
#include <vector>

namespace zarn::test {

// A TCP listener on loopback that takes connections, keeps every byte sent
// to it and answers nothing: a place where nothing may arrive, such as the
// server of a plain http:// URL.
class PlainListener {
 public:
  PlainListener();
  ~PlainListener();
  PlainListener(const PlainListener&) = delete;
  PlainListener& operator=(const PlainListener&) = delete;

  // "http://127.0.0.1:PORT/"
  QString url() const;
  int connections() const;
  QByteArray received() const;

 private:
  void serve();

  int listener_ = -1;
  int wake_[2] = {-1, -1};
  quint16 port_ = 0;
  mutable std::mutex mutex_;
  int connections_ = 0;
  QByteArray received_;
  std::thread thread_;
};

}  // namespace zarn::test
