#include "keyring/libsecret_backend.h"

#include <libsecret/secret.h>

#include <cstdlib>

#include "keyring/keyring_texts.h"

namespace velmora {

namespace {

using platform::SecretResult;

// Items are found by their two attributes alone, so a secret a user or script stored with
// `secret-tool store service … account …` is found too.
const SecretSchema* schema() {
  static const SecretSchema s = {"com.morvasti.orvane.Secret",
                                 SECRET_SCHEMA_DONT_MATCH_NAME,
                                 {
                                     {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                     {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                     {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
                                 },
                                 0,
                                 nullptr,
                                 nullptr,
                                 nullptr,
                                 nullptr,
                                 nullptr,
                                 nullptr,
                                 nullptr};
  return &s;
}

// Without a session bus address GDBus would try X11 autolaunch, which starts a bus daemon
// that outlives the shell; there is simply no keyring then.
bool sessionBusKnown() {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  return address && *address;
}

// No Secret Service on the bus (none installed, none activatable) or no bus at all.
bool meansUnavailable(const GError* e) {
  if (e->domain == G_DBUS_ERROR) {
    switch (e->code) {
      case G_DBUS_ERROR_SERVICE_UNKNOWN:
      case G_DBUS_ERROR_NAME_HAS_NO_OWNER:
      case G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND:
      case G_DBUS_ERROR_SPAWN_SERVICE_INVALID:
      case G_DBUS_ERROR_SPAWN_EXEC_FAILED:
      case G_DBUS_ERROR_SPAWN_FAILED:
      case G_DBUS_ERROR_NO_SERVER:
        return true;
      default:
        return false;
    }
  }
  // The address names a bus that is not there.
  return e->domain == G_IO_ERROR &&
         (e->code == G_IO_ERROR_NOT_FOUND || e->code == G_IO_ERROR_CONNECTION_REFUSED);
}

// Takes ownership of `e`.
SecretResult fromError(GError* e) {
  SecretResult r = meansUnavailable(e) ? SecretResult::unavailable() : SecretResult::failed({});
  if (r.status == SecretResult::Status::Failed) {
    // "GDBus.Error:org.freedesktop.Secret.Error.IsLocked: …" reads better without the
    // D-Bus error name.
    g_dbus_error_strip_remote_error(e);
    r.message = e->message ? e->message : "unknown error";
  }
  g_error_free(e);
  return r;
}

}  // namespace

SecretResult LibsecretBackend::store(const std::string& account, const std::string& label,
                                     const std::string& secret) {
  if (!sessionBusKnown()) return SecretResult::unavailable();
  // The binary form keeps the exact length, so nothing after an embedded NUL is lost.
  SecretValue* value =
      secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain");
  GError* error = nullptr;
  secret_password_store_binary_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), value,
                                    nullptr, &error, "service", keyring_text::kServiceAttribute,
                                    "account", account.c_str(), nullptr);
  secret_value_unref(value);
  return error ? fromError(error) : SecretResult::ok();
}

SecretResult LibsecretBackend::lookup(const std::string& account) {
  if (!sessionBusKnown()) return SecretResult::unavailable();
  GError* error = nullptr;
  SecretValue* value = secret_password_lookup_binary_sync(schema(), nullptr, &error, "service",
                                                          keyring_text::kServiceAttribute,
                                                          "account", account.c_str(), nullptr);
  if (error) return fromError(error);
  if (!value) return SecretResult::ok();
  gsize length = 0;
  const gchar* data = secret_value_get(value, &length);
  SecretResult r = SecretResult::ok(std::string(data, length));
  secret_value_unref(value);
  return r;
}

SecretResult LibsecretBackend::clear(const std::string& account) {
  if (!sessionBusKnown()) return SecretResult::unavailable();
  GError* error = nullptr;
  secret_password_clear_sync(schema(), nullptr, &error, "service", keyring_text::kServiceAttribute,
                             "account", account.c_str(), nullptr);
  return error ? fromError(error) : SecretResult::ok();
}

}  // namespace velmora
