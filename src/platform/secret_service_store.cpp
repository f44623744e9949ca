#include "platform/secret_service_store.h"

#include <gio/gio.h>
#include <libsecret/secret.h>
#include <QDir>
#include <QFileInfo>
#include <cerrno>
#include <limits>

namespace zarn {

namespace {

constexpr int kProbeTimeoutMs = 1500;

const SecretSchema* credentialSchema() {
  // Allocated once and kept for the life of the process.
  static const SecretSchema* const schema = secret_schema_new(
      "org.zarnlib.GenericCredential", SECRET_SCHEMA_NONE, "target", SECRET_SCHEMA_ATTRIBUTE_STRING,
      "user", SECRET_SCHEMA_ATTRIBUTE_STRING, nullptr);
  return schema;
}

// The one place where libsecret's outcome becomes our error number.
int errorNumber(GError* error, int fallback) {
  if (error == nullptr) {
    return fallback;
  }
  const int code = error->code;
  g_error_free(error);
  return code != 0 ? code : fallback;
}

// GLib would otherwise try "autolaunch:", which may start a bus of its own.
bool sessionBusConfigured() {
  if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) {
    return true;
  }
  const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
  return !runtime.isEmpty() && QFileInfo::exists(runtime + QStringLiteral("/bus"));
}

}  // namespace

int SecretServiceStore::write(const QString& target, const QString& userName,
                              const QString& comment, const QByteArray& secret) {
  const QByteArray targetUtf8 = target.toUtf8();
  const QByteArray userUtf8 = userName.toUtf8();
  const QByteArray label = comment.toUtf8();
  SecretValue* value =
      secret_value_new(secret.constData(), secret.size(), "application/octet-stream");
  GError* error = nullptr;
  const gboolean stored = secret_password_store_binary_sync(
      credentialSchema(), SECRET_COLLECTION_DEFAULT, label.constData(), value, nullptr, &error,
      "target", targetUtf8.constData(), "user", userUtf8.constData(), nullptr);
  secret_value_unref(value);
  return stored ? 0 : errorNumber(error, EIO);
}

int SecretServiceStore::read(const QString& target, QByteArray& secret) {
  const QByteArray targetUtf8 = target.toUtf8();
  GError* error = nullptr;
  SecretValue* value = secret_password_lookup_binary_sync(
      credentialSchema(), nullptr, &error, "target", targetUtf8.constData(), nullptr);
  if (value == nullptr) {
    return errorNumber(error, kSecretNotFound);
  }
  gsize length = 0;
  const gchar* data = secret_value_get(value, &length);
  // A Qt 5 byte array holds at most INT_MAX bytes: a larger secret is
  // refused, never cut.
  if (length > static_cast<gsize>(std::numeric_limits<int>::max())) {
    secret_value_unref(value);
    return EMSGSIZE;
  }
  secret = QByteArray(data, static_cast<int>(length));
  secret_value_unref(value);
  return 0;
}

int SecretServiceStore::remove(const QString& target) {
  const QByteArray targetUtf8 = target.toUtf8();
  GError* error = nullptr;
  const gboolean removed = secret_password_clear_sync(credentialSchema(), nullptr, &error, "target",
                                                      targetUtf8.constData(), nullptr);
  return removed ? 0 : errorNumber(error, kSecretNotFound);
}

bool SecretServiceStore::answers() {
  if (!sessionBusConfigured()) {
    return false;
  }
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (bus == nullptr) {
    g_clear_error(&error);
    return false;
  }
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.secrets", "/org/freedesktop/secrets", "org.freedesktop.DBus.Properties",
      "Get", g_variant_new("(ss)", "org.freedesktop.Secret.Service", "Collections"), nullptr,
      G_DBUS_CALL_FLAGS_NONE, kProbeTimeoutMs, nullptr, &error);
  g_object_unref(bus);
  if (reply == nullptr) {
    g_clear_error(&error);
    return false;
  }
  g_variant_unref(reply);
  return true;
}

}  // namespace zarn
