#include <gtest/gtest.h>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QSet>
#include <memory>
#include <vector>

#include "accounts/account_container.h"
#include "platform/data_protection.h"
#include "temporary_home.h"

namespace zarn {
namespace {

constexpr int kProcesses = 8;

std::vector<std::unique_ptr<QProcess>> startAll(const test::TemporaryHome& home,
                                                const std::vector<QStringList>& arguments) {
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert("HOME", home.path());
  std::vector<std::unique_ptr<QProcess>> processes;
  for (const QStringList& args : arguments) {
    auto process = std::make_unique<QProcess>();
    process->setProcessEnvironment(environment);
    process->setProcessChannelMode(QProcess::SeparateChannels);
    process->start(QStringLiteral(ZARN_ACCOUNT_HELPER), args);
    processes.push_back(std::move(process));
  }
  return processes;
}

void finishAll(const std::vector<std::unique_ptr<QProcess>>& processes) {
  for (const auto& process : processes) {
    ASSERT_TRUE(process->waitForFinished(120000)) << process->errorString().toStdString();
    EXPECT_EQ(process->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process->exitCode(), 0) << process->readAllStandardError().toStdString();
  }
}

TEST(AccountConcurrency, ProcessesAddingAtOnceLoseNoAccount) {
  test::TemporaryHome home;  // fresh: the processes also race to create the key
  constexpr int kPerProcess = 20;
  std::vector<QStringList> arguments;
  for (int p = 0; p < kProcesses; ++p) {
    arguments.push_back({"add", QStringLiteral("p%1-").arg(p), QString::number(kPerProcess)});
  }
  finishAll(startAll(home, arguments));

  AccountContainer container;
  const QJsonArray accounts = container.accountList().toArray();
  QSet<QString> names;
  for (const QJsonValue& account : accounts) {
    names.insert(account.toObject().value("username").toString());
  }
  EXPECT_EQ(accounts.size(), kProcesses * kPerProcess);
  for (int p = 0; p < kProcesses; ++p) {
    for (int i = 0; i < kPerProcess; ++i) {
      EXPECT_TRUE(names.contains(QStringLiteral("p%1-%2").arg(p).arg(i)));
    }
  }
}

TEST(AccountConcurrency, ProcessesStartingAtOnceShareOneKey) {
  test::TemporaryHome home;
  std::vector<QStringList> arguments(kProcesses, QStringList{"protect", "same secret"});
  const auto processes = startAll(home, arguments);
  finishAll(processes);
  for (const auto& process : processes) {
    const QByteArray sealed = QByteArray::fromBase64(process->readAllStandardOutput());
    QByteArray plain;
    ASSERT_EQ(unprotectData(sealed, plain), Ok);
    EXPECT_EQ(plain, "same secret");
  }
}

}  // namespace
}  // namespace zarn
