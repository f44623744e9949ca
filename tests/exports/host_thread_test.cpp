// A host may call from any of its threads, not only the one that started
// the process.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <thread>

#include "devserver.h"
#include "host_account.h"
#include "host_home.h"
#include "library_text.h"
#include "zarnlib.h"

namespace zarn::test {
namespace {

using namespace devdata;

TEST(HostThreadTest, CallFromASecondThreadSucceeds) {
  HostHome home;
  DevServer server;
  const QByteArray config = server.configPath().toUtf8();
  ASSERT_TRUE(logIn(kBuilder, kBuilderPassword, server.configPath()));
  server.clearRequests();

  int status = -1;
  int code = -1;
  QByteArray identity;
  bool applicationLeft = true;
  std::thread host([&] {
    LibraryText text;
    status = ZARN::get_identity(config.constData(), text.out(), &code);
    identity = text.take();
    applicationLeft = QCoreApplication::instance() != nullptr;
  });
  host.join();

  EXPECT_EQ(0, status);
  EXPECT_EQ(0, code);
  EXPECT_EQ(QStringLiteral("builder"),
            QJsonDocument::fromJson(identity).object().value("name").toString());
  EXPECT_FALSE(applicationLeft);
  EXPECT_EQ(1u, server.requests().size());
}

}  // namespace
}  // namespace zarn::test
