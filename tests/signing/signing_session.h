// A host that has one user logged in (builder, unless the fixture names
// another) on a fresh stand-in server, in a home directory of its own; the
// test sees only the requests and log lines that came after the log-in.
#pragma once

#include <gtest/gtest.h>

#include <QByteArray>
#include <QString>
#include <memory>

#include "devserver.h"
#include "host_home.h"
#include "log_watch.h"

namespace zarn::test {

class SigningSession : public ::testing::Test {
 protected:
  explicit SigningSession(const char* user = devdata::kBuilder,
                          const char* password = devdata::kBuilderPassword)
      : user_(user), password_(password) {}
  void SetUp() override;

  DevServer& server() { return server_; }
  QByteArray config() const { return config_; }
  QString newLogText() const { return log_ ? log_->appended() : QString(); }

 private:
  HostHome home_;
  DevServer server_;
  QByteArray config_ = server_.configPath().toUtf8();
  const char* user_;
  const char* password_;
  std::unique_ptr<LogWatch> log_;
};

}  // namespace zarn::test
