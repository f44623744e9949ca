#include "platform/secret_service_store.h"

#include <QDir>
#include <QFileInfo>
#include <cerrno>
#include <limits>

#include "logging/environment.h"
#include "platform/secret_service_library.h"

namespace zarn {

namespace {

constexpr int kProbeTimeoutMs = 1500;

const SecretSchema* credentialSchema(const SecretServiceLibrary& secret) {
  // Allocated once and kept for the life of the process.
  static const SecretSchema* const schema = secret.schemaNew(
      "org.zarnlib.GenericCredential", SECRET_SCHEMA_NONE, "target", SECRET_SCHEMA_ATTRIBUTE_STRING,
      "user", SECRET_SCHEMA_ATTRIBUTE_STRING, nullptr);
  return schema;
}

// The one place where libsecret's outcome becomes our error number.
int errorNumber(const SecretServiceLibrary& secret, GError* error, int fallback) {
  if (error == nullptr) {
    return fallback;
  }
  const int code = error->code;
  secret.errorFree(error);
  return code != 0 ? code : fallback;
}

// GLib would otherwise try "autolaunch:", which may start a bus of its own.
bool sessionBusConfigured() {
  if (!environmentIsEmpty("DBUS_SESSION_BUS_ADDRESS")) {
    return true;
  }
  const QString runtime = environmentText("XDG_RUNTIME_DIR");
  return !runtime.isEmpty() && QFileInfo::exists(runtime + QStringLiteral("/bus"));
}

}  // namespace

int SecretServiceStore::write(const QString& target, const QString& userName,
                              const QString& comment, const QByteArray& secret) {
  const SecretServiceLibrary* library = secretServiceLibrary();
  if (library == nullptr) {
    return kSecretServiceLibraryMissing;
  }
  const QByteArray targetUtf8 = target.toUtf8();
  const QByteArray userUtf8 = userName.toUtf8();
  const QByteArray label = comment.toUtf8();
  SecretValue* value =
      library->valueNew(secret.constData(), secret.size(), "application/octet-stream");
  GError* error = nullptr;
  const gboolean stored = library->storeBinarySync(
      credentialSchema(*library), SECRET_COLLECTION_DEFAULT, label.constData(), value, nullptr,
      &error, "target", targetUtf8.constData(), "user", userUtf8.constData(), nullptr);
  library->valueUnref(value);
  return stored ? 0 : errorNumber(*library, error, EIO);
}

int SecretServiceStore::read(const QString& target, QByteArray& secret) {
  const SecretServiceLibrary* library = secretServiceLibrary();
  if (library == nullptr) {
    return kSecretServiceLibraryMissing;
  }
  const QByteArray targetUtf8 = target.toUtf8();
  GError* error = nullptr;
  SecretValue* value = library->lookupBinarySync(credentialSchema(*library), nullptr, &error,
                                                 "target", targetUtf8.constData(), nullptr);
  if (value == nullptr) {
    return errorNumber(*library, error, kSecretNotFound);
  }
  gsize length = 0;
  const gchar* data = library->valueGet(value, &length);
  // A Qt 5 byte array holds at most INT_MAX bytes: a larger secret is
  // refused, never cut.
  if (length > static_cast<gsize>(std::numeric_limits<int>::max())) {
    library->valueUnref(value);
    return EMSGSIZE;
  }
  secret = QByteArray(data, static_cast<int>(length));
  library->valueUnref(value);
  return 0;
}

int SecretServiceStore::remove(const QString& target) {
  const SecretServiceLibrary* library = secretServiceLibrary();
  if (library == nullptr) {
    return kSecretServiceLibraryMissing;
  }
  const QByteArray targetUtf8 = target.toUtf8();
  GError* error = nullptr;
  const gboolean removed = library->clearSync(credentialSchema(*library), nullptr, &error, "target",
                                              targetUtf8.constData(), nullptr);
  return removed ? 0 : errorNumber(*library, error, kSecretNotFound);
}

bool SecretServiceStore::answers() {
  if (!sessionBusConfigured()) {
    return false;
  }
  // Only now, with a bus to ask, is libsecret worth loading.
  const SecretServiceLibrary* library = secretServiceLibrary();
  if (library == nullptr) {
    return false;
  }
  GError* error = nullptr;
  GDBusConnection* bus = library->busGetSync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (bus == nullptr) {
    library->clearError(&error);
    return false;
  }
  GVariant* reply = library->connectionCallSync(
      bus, "org.freedesktop.secrets", "/org/freedesktop/secrets", "org.freedesktop.DBus.Properties",
      "Get", library->variantNew("(ss)", "org.freedesktop.Secret.Service", "Collections"), nullptr,
      G_DBUS_CALL_FLAGS_NONE, kProbeTimeoutMs, nullptr, &error);
  library->objectUnref(bus);
  if (reply == nullptr) {
    library->clearError(&error);
    return false;
  }
  library->variantUnref(reply);
  return true;
}

}  // namespace zarn
