// A separate process for the concurrency tests. Its HOME is the test's.
//   account_helper add PREFIX COUNT   adds PREFIX0 .. PREFIX<COUNT-1>
//   account_helper protect TEXT       prints the protected TEXT in Base64
//   account_helper churn PREFIX COUNT COUNT times: adds an account, makes it
//                                     the default, removes the one before
//   account_helper churn-loud PREFIX COUNT   the same, after printing "started"
//   account_helper read STOPFILE      reads the container until STOPFILE
//                                     exists; prints "ready" after the first
//                                     read, at the end "reads R failures F
//                                     versions V"
//   account_helper hold               takes the container's lock, prints
//                                     "locked", then follows commands from
//                                     stdin: "add NAME" appends a record
//                                     without taking the lock again,
//                                     "release" lets the lock go
#include <QCryptographicHash>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

#include "accounts/account_container.h"
#include "platform/data_protection.h"
#include "platform/file_lock.h"
#include "platform/private_file.h"

namespace {

using zarn::AccountContainer;
using zarn::Ok;

void say(const char* line) {
  std::fputs(line, stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

int add(const QString& prefix, int count) {
  for (int i = 0; i < count; ++i) {
    AccountContainer container;
    if (container.addAccount(prefix + QString::number(i)) != Ok) {
      std::fprintf(stderr, "adding %s%d failed\n", qPrintable(prefix), i);
      return 1;
    }
  }
  return 0;
}

int churn(const QString& prefix, int count) {
  for (int i = 0; i < count; ++i) {
    AccountContainer container;
    const QString name = prefix + QString::number(i);
    if (container.addAccount(name) != Ok || container.setDefaultAccount(name) != Ok ||
        (i > 0 && container.removeAccount(prefix + QString::number(i - 1)) != Ok)) {
      std::fprintf(stderr, "changing %s failed\n", qPrintable(name));
      return 1;
    }
  }
  return 0;
}

int read(const QString& stopFile) {
  int reads = 0;
  int failures = 0;
  QSet<QByteArray> versions;
  bool last = false;
  while (!last) {
    // One more read after the writers are done, so that the final version
    // is among those seen.
    last = QFileInfo::exists(stopFile);
    AccountContainer container;
    QByteArray listing;
    if (container.listAccounts(listing) != Ok ||
        container.findAccount(QStringLiteral("nobody")).outcome !=
            zarn::AccountLookup::Outcome::NotFound) {
      ++failures;
    } else {
      versions.insert(QCryptographicHash::hash(listing, QCryptographicHash::Sha256));
    }
    if (++reads == 1) {
      say("ready");
    }
  }
  std::printf("reads %d failures %d versions %d\n", reads, failures, versions.size());
  return 0;
}

// Appends a record as another writer would, while this process holds the
// lock that such a writer takes.
bool appendRecord(AccountContainer& container, const QString& name) {
  QJsonObject root = container.readContainer();
  QJsonArray accounts = root.value(QStringLiteral("zarn_accounts")).toArray();
  accounts.append(QJsonObject{{"username", name},
                              {"default", false},
                              {"created", "2024-01-01T10:00:00"},
                              {"last_edit", "2024-01-01T10:00:00"},
                              {"pw_properties", QJsonObject{{"is_persisted", false}}},
                              {"auth", QJsonValue()}});
  root.insert(QStringLiteral("zarn_accounts"), accounts);
  QByteArray sealed;
  return zarn::protectData(QJsonDocument(root).toJson(), sealed) == Ok &&
         zarn::replaceOwnFile(container.filePath(), sealed) == 0;
}

int hold() {
  AccountContainer container;
  zarn::FileLock lock(container.filePath() + QStringLiteral(".lock"));
  if (lock.lock() != 0) {
    std::fprintf(stderr, "could not take the lock\n");
    return 1;
  }
  say("locked");
  std::string command;
  while (std::getline(std::cin, command)) {
    if (command.rfind("add ", 0) == 0) {
      if (!appendRecord(container, QString::fromStdString(command.substr(4)))) {
        return 1;
      }
      say("added");
    } else if (command == "release") {
      lock.unlock();
      say("released");
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Eight writers on a loaded machine (a sanitizer build beside other test
  // programs) can queue for longer than a user would wait: these processes
  // prove that no change is lost, not how long a change may wait.
  zarn::FileLock::setWaitForTesting(120000);
  if (argc == 4 && std::strcmp(argv[1], "add") == 0) {
    return add(QString::fromUtf8(argv[2]), QByteArray(argv[3]).toInt());
  }
  if (argc == 4 && std::strcmp(argv[1], "churn") == 0) {
    return churn(QString::fromUtf8(argv[2]), QByteArray(argv[3]).toInt());
  }
  if (argc == 4 && std::strcmp(argv[1], "churn-loud") == 0) {
    say("started");
    return churn(QString::fromUtf8(argv[2]), QByteArray(argv[3]).toInt());
  }
  if (argc == 3 && std::strcmp(argv[1], "read") == 0) {
    return read(QString::fromUtf8(argv[2]));
  }
  if (argc == 2 && std::strcmp(argv[1], "hold") == 0) {
    return hold();
  }
  if (argc == 3 && std::strcmp(argv[1], "protect") == 0) {
    QByteArray sealed;
    if (zarn::protectData(QByteArray(argv[2]), sealed) != Ok) {
      return 1;
    }
    std::fputs(sealed.toBase64().constData(), stdout);
    return 0;
  }
  std::fprintf(stderr,
               "usage: account_helper add PREFIX COUNT | churn PREFIX COUNT | read STOPFILE |"
               " hold | protect TEXT\n");
  return 2;
}
