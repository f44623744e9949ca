// A host that has builder logged in on a fresh stand-in server, in a home
// directory of its own; the test sees only the requests and log lines that
// came after the log-in.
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
  void SetUp() override { logInAs(devdata::kBuilder, devdata::kBuilderPassword); }

  // Makes `user` the account of the following calls.
  void logInAs(const char* user, const char* password);

  DevServer& server() { return server_; }
  QByteArray config() const { return config_; }
  QString newLogText() const { return log_ ? log_->appended() : QString(); }

 private:
  HostHome home_;
  DevServer server_;
  QByteArray config_ = server_.configPath().toUtf8();
  std::unique_ptr<LogWatch> log_;
};

}  // namespace zarn::test
