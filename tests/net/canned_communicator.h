// A Communicator on a CannedTransport, initialised with the test CA, for
// tests of what the Communicator does with requests and replies.
#pragma once

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <memory>

#include "net/canned_transport.h"
#include "net/communicator.h"
#include "test_ca.h"

namespace zarn::test {

class CannedCommunicatorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const QString caPath = dir_.filePath(QStringLiteral("ca.pem"));
    QFile file(caPath);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(kCaCertificatePem);
    file.close();
    auto transport = std::make_unique<CannedTransport>();
    canned_ = transport.get();
    communicator_ = std::make_unique<Communicator>(std::move(transport));
    // Each canned reply answers one attempt.
    RetrySettings once;
    once.attempts = 1;
    communicator_->setRetrySettings(once);
    ASSERT_EQ(communicator_->initialize(caPath), Ok);
  }

  QTemporaryDir dir_;
  CannedTransport* canned_ = nullptr;
  std::unique_ptr<Communicator> communicator_;
};

}  // namespace zarn::test
