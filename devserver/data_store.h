#pragma once

#include <QJsonObject>
#include <QMap>
#include <QStringList>
#include <QVector>
#include <memory>
#include <mutex>

namespace zarn::devserver {

struct User {
  QString name;
  QString password;
  bool generic = false;
};

struct Project {
  QString name;
  QString guid;
  QString spid;
};

struct SignOperation {
  QString name;
  QString guid;
  QString project;
  qint64 keyId = 0;
  QString contentId;
  int keySize = 2048;
  bool payloadRequired = false;
  QString hashingAlgorithm;
  int pendingPolls = 0;
  QMap<QString, QStringList> permissions;  // user name -> permission names
};

// One validated version of the data. Handlers take a snapshot and keep it for
// the whole request, so a concurrent PUT /data never changes data under them.
struct Data {
  QJsonObject json;
  qint64 tokenLifetimeSeconds = 3600;
  QVector<User> users;
  QVector<Project> projects;
  QVector<SignOperation> operations;

  const User* user(const QString& name) const;
  const Project* project(const QString& guid) const;
  const SignOperation* operation(const QString& guid) const;

  // Parses and checks a data document; on failure returns null and says why.
  static std::shared_ptr<const Data> parse(const QJsonObject& json, QString& error);
};

class DataStore {
 public:
  std::shared_ptr<const Data> snapshot() const;
  void replace(std::shared_ptr<const Data> data);

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<const Data> data_;
};

// Hex texts compare without a 0x prefix and without regard to letter case.
QString normalizedHex(const QString& text);

}  // namespace zarn::devserver
