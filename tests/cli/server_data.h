// What the stand-in server serves, read from its data file, so that the tests
// name users and sign operations the way a user of the command would.
#pragma once

#include <QJsonObject>
#include <QString>

namespace zarn::test {

struct SignOperationData {
  QString guid;
  QString spid;
  QString contentId;
  unsigned int keyId = 0;
  int keySize = 0;
};

class ServerData {
 public:
  // dataFile is the server's data.json.
  explicit ServerData(const QString& dataFile);

  QString password(const QString& user) const;
  SignOperationData operation(const QString& name) const;

 private:
  QJsonObject data_;
};

}  // namespace zarn::test
