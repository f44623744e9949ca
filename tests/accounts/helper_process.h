// account_helper as a separate process with the test's home directory, and
// waiting for the lines it prints.
#pragma once

#include <gtest/gtest.h>
#include <QDeadlineTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <memory>

#include "temporary_home.h"

namespace zarn::test {

// Long enough for a loaded machine; a helper that needs it has hung.
constexpr int kHelperWaitMs = 120000;

inline std::unique_ptr<QProcess> startHelper(const TemporaryHome& home,
                                             const QStringList& arguments) {
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert("HOME", home.path());
  auto process = std::make_unique<QProcess>();
  process->setProcessEnvironment(environment);
  process->setProcessChannelMode(QProcess::SeparateChannels);
  process->start(QStringLiteral(ZARN_ACCOUNT_HELPER), arguments);
  return process;
}

// The next line the helper prints on stdout, without its newline; empty when
// none came within the wait (the helper ended or hung).
inline QByteArray nextLine(QProcess& process) {
  QDeadlineTimer deadline(kHelperWaitMs);
  while (!process.canReadLine()) {
    if (deadline.hasExpired() ||
        !process.waitForReadyRead(static_cast<int>(deadline.remainingTime()))) {
      return {};
    }
  }
  return process.readLine().trimmed();
}

inline void finishHelper(QProcess& process) {
  ASSERT_TRUE(process.waitForFinished(kHelperWaitMs)) << process.errorString().toStdString();
  EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
}

}  // namespace zarn::test
