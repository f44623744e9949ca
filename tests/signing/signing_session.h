// A host that has a logged-in account on a fresh stand-in server: its own
// temporary HOME, the file credential store, builder as the default account.
#pragma once

#include <gtest/gtest.h>

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>
#include <memory>

#include "devserver.h"

namespace zarn::test {

class SigningSession : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Adds the account, makes it the default and authenticates it, then
  // forgets the requests that took; the test sees only its own.
  void logIn(const char* user, const char* password);

  DevServer& server() { return *server_; }
  QByteArray config() const { return config_; }

  // The library's log lines written since the last logIn().
  QString newLogText() const;

 private:
  QTemporaryDir home_;
  QByteArray savedHome_;
  QByteArray savedStore_;
  std::unique_ptr<DevServer> server_;
  QByteArray config_;
  qint64 logOffset_ = 0;
};

}  // namespace zarn::test
