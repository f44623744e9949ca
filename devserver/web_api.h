#pragma once

#include <QJsonObject>
#include <QString>

namespace zarn::devserver {

// The paths, query names and query words the server answers to. They are
// read from the definition file in DIR, the same file the client is given,
// so an edited file changes both sides at once.
class WebApi {
 public:
  static QJsonObject defaultDefinition();
  bool load(const QString& path, QString& error);

  QString path(const char* id) const { return lookup("q_path", id); }
  QString key(const char* id) const { return lookup("q_key", id); }
  QString value(const char* id) const { return lookup("q_val", id); }

 private:
  QString lookup(const char* kind, const char* id) const;
  QJsonObject definition_;
};

}  // namespace zarn::devserver
