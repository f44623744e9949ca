// zarn-bench-accounts COUNT: puts COUNT more accounts into the account
// container of $HOME in one write, before the accounts it holds, so that a
// benchmark can sign as an account among thousands (added one by one through
// the exported functions, 10,000 accounts would take minutes to write).
// The records are those a new account gets; the existing ones stay as they
// are, the default and its token too.
#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <cstdio>

#include "accounts/account_container.h"
#include "accounts/account_record.h"

int main(int argc, char** argv) {
  using namespace zarn;
  const int count = argc == 2 ? QByteArray(argv[1]).toInt() : 0;
  if (count <= 0) {
    std::fprintf(stderr, "usage: zarn-bench-accounts COUNT\n");
    return 2;
  }
  AccountContainer container;
  QJsonObject root = container.readContainer();
  const QJsonValue existing = root.value(QLatin1String(kAccountsRootKey));
  if (root.isEmpty() || !existing.isArray()) {
    std::fprintf(stderr, "zarn-bench-accounts: the container cannot be read\n");
    return 1;
  }
  const QString now = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
  QJsonArray accounts;
  for (int i = 0; i < count; ++i) {
    accounts.append(QJsonObject{{QLatin1String(kRecordUserName),
                                 QStringLiteral("bench-user-%1").arg(i, 5, 10, QLatin1Char('0'))},
                                {QLatin1String(kRecordDefault), false},
                                {QLatin1String(kRecordCreated), now},
                                {QLatin1String(kRecordLastEdit), now},
                                {QLatin1String(kRecordPasswordProperties),
                                 QJsonObject{{QLatin1String(kPasswordIsPersisted), false}}},
                                {QLatin1String(kRecordAuth), QJsonValue()}});
  }
  for (const QJsonValue& account : existing.toArray()) accounts.append(account);
  root.insert(QLatin1String(kAccountsRootKey), accounts);
  return container.writeContainer(root) == Ok ? 0 : 1;
}
