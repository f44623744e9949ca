// Persisted passwords in an encrypted file of the ".zarn" folder, for build
// agents without a Secret Service. The file ".secrets" holds, protected like
// the account container, a JSON object that maps each target name to its
// user name, comment and Base64 secret. The file is one that only the user
// controls (private_file.h): never reached through a link, replaced whole.
#pragma once

#include <QJsonObject>

#include "platform/secret_store.h"

namespace zarn {

class FileSecretStore : public SecretStore {
 public:
  explicit FileSecretStore(const QString& folder);

  const char* name() const override { return "file"; }
  // Error numbers are errno values, those of private_file.h and
  // user_folder.h, the data-protection backend's numbers for a file that
  // cannot be unprotected, and kSecretNotFound.
  int write(const QString& target, const QString& userName, const QString& comment,
            const QByteArray& secret) override;
  int read(const QString& target, QByteArray& secret) override;
  int remove(const QString& target) override;

 private:
  // 0 with the stored map (empty when there is no file yet), or an error.
  int load(QJsonObject& credentials) const;
  int save(const QJsonObject& credentials) const;

  QString folder_;
  QString path_;
};

}  // namespace zarn
