// The web API definition: the JSON file that names the endpoint paths, query
// names and query values of the servers, so that none are hard-coded.
#pragma once

#include <QJsonDocument>
#include <QString>

namespace zarn {

class WebApiDefinition {
 public:
  // Kinds of strings in the file.
  static constexpr const char* kPath = "q_path";
  static constexpr const char* kKey = "q_key";
  static constexpr const char* kValue = "q_val";

  // False (with its log lines) when the file is missing, unreadable or not
  // JSON; the document then stays empty.
  bool load(const QString& path);

  // The string at kind / identifier; empty when either is missing or not of
  // the expected type.
  QString lookup(const char* kind, const char* identifier) const;
  // Whether kind / identifier holds a string (perhaps an empty one).
  bool contains(const char* kind, const char* identifier) const;

  const QString& fileName() const { return fileName_; }
  // The last load succeeded.
  bool isLoaded() const { return loaded_; }

 private:
  bool parse();

  QString fileName_;
  QJsonDocument document_;
  bool loaded_ = false;
};

}  // namespace zarn
