/*
 * Turns BlueZ's signals about one device into packets and a single closing message for the sink,
 * and carries writes the other way. Handlers run on the bus's signal thread while connect, write
 * and release run on workers, so the state flags they share are kept under the stream's mutex. The
 * order is watchDevice(), awaitServices(), then watchValue(); end() closes the stream from
 * whichever side gets there first, and later calls do nothing.
 */
#include "bluetooth/bluez_link.h"

#include <algorithm>
#include <cstring>

#include "bluetooth/bluez_objects.h"

namespace velmora {

namespace {

constexpr const char* kProperties = "org.freedesktop.DBus.Properties";
constexpr const char* kObjectManager = "org.freedesktop.DBus.ObjectManager";

// What GLib holds for one subscription. The weak pointer keeps a subscription from prolonging the
// stream's life, and a signal that arrives after the stream is gone is dropped.
struct Subscriber {
  std::weak_ptr<BluezStream> stream;
  void (*handler)(BluezStream&, const gchar*, GVariant*);
};

// PropertiesChanged of `iface`: its changed properties, or null for another interface.
GVariant* changedOf(GVariant* params, const char* iface) {
  if (!g_variant_is_of_type(params, G_VARIANT_TYPE("(sa{sv}as)"))) return nullptr;
  const gchar* changedIface = nullptr;
  GVariant* changed = nullptr;
  // The interface name is borrowed from `params`, but `changed` is a new reference: it is freed
  // here on a mismatch and by the caller otherwise.
  g_variant_get(params, "(&s@a{sv}as)", &changedIface, &changed, nullptr);
  if (std::strcmp(changedIface, iface) == 0) return changed;
  g_variant_unref(changed);
  return nullptr;
}

}  // namespace

void BluezStream::subscribe(const char* sender, const char* iface, const char* member, const char* path,
                            const char* arg0, void (*handler)(BluezStream&, const gchar*, GVariant*)) {
  // weak_from_this() needs a stream already owned by a shared_ptr, so this cannot be called from
  // the constructor. GLib deletes the subscriber through the destroy callback once the
  // subscription is finished with.
  auto* subscriber = new Subscriber{weak_from_this(), handler};
  guint id = 0;
  bus_.onSignalThread([&] {
    id = g_dbus_connection_signal_subscribe(
        conn_.get(), sender, iface, member, path, arg0, G_DBUS_SIGNAL_FLAGS_NONE,
        +[](GDBusConnection*, const gchar*, const gchar* objectPath, const gchar*, const gchar*, GVariant* params,
            gpointer data) {
          auto* s = static_cast<Subscriber*>(data);
          if (auto stream = s->stream.lock()) s->handler(*stream, objectPath, params);
        },
        subscriber, +[](gpointer data) { delete static_cast<Subscriber*>(data); });
  });
  // Locked only after the signal thread has answered: a handler there may be waiting for this
  // mutex, and holding it during the wait would deadlock.
  std::lock_guard lock(mutex_);
  subscriptions_.push_back(id);
}

void BluezStream::watchDevice() {
  subscribe(kBluezName, kProperties, "PropertiesChanged", device_.c_str(), nullptr, &BluezStream::onDeviceChanged);
  // BlueZ sends this from the root for every object, so onRemoved() compares the path itself.
  subscribe(kBluezName, kObjectManager, "InterfacesRemoved", "/", nullptr, &BluezStream::onRemoved);
  // BlueZ itself may stop (or crash): its objects then go without a signal.
  subscribe("org.freedesktop.DBus", "org.freedesktop.DBus", "NameOwnerChanged", "/org/freedesktop/DBus", kBluezName,
            &BluezStream::onOwnerChanged);
}

void BluezStream::watchValue(const std::string& characteristic) {
  {
    std::lock_guard lock(mutex_);
    // A non-empty value marks the stream as live, which makes deviceGone() close the channel
    // instead of leaving the failure to connect().
    characteristic_ = characteristic;
  }
  subscribe(kBluezName, kProperties, "PropertiesChanged", characteristic.c_str(), nullptr,
            &BluezStream::onValueChanged);
}

void BluezStream::onDeviceChanged(BluezStream& self, const gchar*, GVariant* params) {
  GVariant* changed = changedOf(params, kDeviceIface);
  if (!changed) return;
  gboolean value = FALSE;
  if (g_variant_lookup(changed, "ServicesResolved", "b", &value) && value) {
    std::lock_guard lock(self.mutex_);
    self.resolved_ = true;
    self.changed_.notify_all();
  }
  // The signal carries just the properties that changed, so a missing Connected is no drop; it
  // must be present and false.
  const bool dropped = g_variant_lookup(changed, "Connected", "b", &value) && !value;
  g_variant_unref(changed);
  if (dropped) self.deviceGone();
}

void BluezStream::onRemoved(BluezStream& self, const gchar*, GVariant* params) {
  if (!g_variant_is_of_type(params, G_VARIANT_TYPE("(oas)"))) return;
  const gchar* object = nullptr;
  g_variant_get(params, "(&oas)", &object, nullptr);
  if (self.device_ == object) self.deviceGone();
}

void BluezStream::onOwnerChanged(BluezStream& self, const gchar*, GVariant* params) {
  if (!g_variant_is_of_type(params, G_VARIANT_TYPE("(sss)"))) return;
  const gchar* newOwner = nullptr;
  g_variant_get(params, "(&s&s&s)", nullptr, nullptr, &newOwner);
  // An empty new owner means BlueZ has left the bus; a non-empty one means it has arrived.
  if (*newOwner == '\0') self.deviceGone();
}

void BluezStream::onValueChanged(BluezStream& self, const gchar*, GVariant* params) {
  GVariant* changed = changedOf(params, kGattCharIface);
  if (!changed) return;
  GVariant* value = g_variant_lookup_value(changed, "Value", G_VARIANT_TYPE_BYTESTRING);
  g_variant_unref(changed);
  if (!value) return;
  gsize n = 0;
  const auto* bytes = static_cast<const std::uint8_t*>(g_variant_get_fixed_array(value, &n, 1));
  // Copied because the array belongs to `value`, which is freed next.
  const BleBytes packet(bytes, bytes + n);
  g_variant_unref(value);
  // Held across the sink call, as in end(), so no packet can follow the closing message.
  std::lock_guard lock(self.mutex_);
  if (!self.ended_) self.sink_->packet(packet);
}

void BluezStream::deviceGone() {
  bool streaming = false;
  bool released = false;
  {
    std::lock_guard lock(mutex_);
    gone_ = true;
    streaming = !characteristic_.empty();
    released = releasing_;
    changed_.notify_all();
  }
  // While connecting, the waiting connect sees `gone_` and answers the failure itself.
  if (streaming) end(true, !released);
}

void BluezStream::releasing() {
  std::lock_guard lock(mutex_);
  releasing_ = true;
}

std::optional<std::string> BluezStream::awaitServices(std::chrono::milliseconds limit) {
  // A device whose services were resolved earlier sends no change signal, so the property is asked
  // first. A change after this answer is caught by the subscription watchDevice() made.
  BusReply now = bus_.call(conn_, {device_, kProperties, "Get"}, g_variant_new("(ss)", kDeviceIface, "ServicesResolved"));
  if (!now) return now.error;
  GVariant* boxed = nullptr;
  g_variant_get(now.value, "(v)", &boxed);
  const bool already = g_variant_is_of_type(boxed, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(boxed);
  g_variant_unref(boxed);
  if (already) return std::nullopt;

  // Cancelling does not wake a condition variable, so this handler does. It runs at once if the
  // shell has already stopped, and takes the mutex, which must therefore be free here.
  const gulong handler = g_cancellable_connect(
      bus_.cancellable(), G_CALLBACK(+[](GCancellable*, gpointer data) {
        auto* self = static_cast<BluezStream*>(data);
        std::lock_guard lock(self->mutex_);
        self->changed_.notify_all();
      }),
      this, nullptr);
  std::optional<std::string> why;
  {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, limit, [this] { return resolved_ || gone_ || bus_.stopping(); });
    if (resolved_) {
      why = std::nullopt;
    } else if (gone_) {
      why = "the device disconnected";
    } else if (bus_.stopping()) {
      why = "the shell is stopping";
    } else {
      // With a limit of 30000 ms this reads "no services after 30 s".
      why = "no services after " + std::to_string(limit.count() / 1000) + " s";
    }
  }
  // Waits for a running handler to finish, so it stays outside the lock that handler takes;
  // afterwards nothing refers to `this` through the cancellable.
  g_cancellable_disconnect(bus_.cancellable(), handler);
  return why;
}

void BluezStream::end(bool tell, bool disconnect) {
  std::vector<guint> subscriptions;
  {
    std::lock_guard lock(mutex_);
    if (ended_) return;
    ended_ = true;
    subscriptions.swap(subscriptions_);
    if (tell) sink_->ended();
  }
  // A signal already queued may still be delivered after this; the weak pointer and `ended_`
  // absorb it.
  for (guint id : subscriptions) g_dbus_connection_signal_unsubscribe(conn_.get(), id);
  if (disconnect) {
    // Sent without waiting for the answer: this may run on the signal thread.
    g_dbus_connection_call(conn_.get(), kBluezName, device_.c_str(), kDeviceIface, "Disconnect", nullptr, nullptr,
                           G_DBUS_CALL_FLAGS_NO_AUTO_START, kBusTidyTimeoutMs, nullptr, nullptr, nullptr);
  }
}

std::optional<std::string> BluezLink::write(const BleBytes& data) {
  GVariantBuilder options;
  g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
  // A "command" is a write the device does not acknowledge; a "request" is one it does.
  g_variant_builder_add(&options, "{sv}", "type", g_variant_new_string(withoutResponse_ ? "command" : "request"));
  GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, data.data(), data.size(), 1);
  BluezBus& bus = stream_->bus();
  BusReply reply = bus.call(stream_->conn(), {write_, kGattCharIface, "WriteValue"},
                            g_variant_new("(@ay@a{sv})", bytes, g_variant_builder_end(&options)));
  if (!reply) return reply.error;
  return std::nullopt;
}

void BluezLink::release() {
  if (released_) return;
  released_ = true;
  BluezBus& bus = stream_->bus();
  // Set before the calls below, because the drop they cause is reported on the signal thread while
  // this one still waits.
  stream_->releasing();
  // Failures are of no interest here: the device may already be gone.
  bus.tidy(stream_->conn(), {notify_, kGattCharIface, "StopNotify"}, nullptr);
  bus.tidy(stream_->conn(), {stream_->device(), kDeviceIface, "Disconnect"}, nullptr);
  // Does nothing if that drop signal has already closed the stream, so the sink hears one ending
  // either way.
  stream_->end(true, false);
}

}  // namespace velmora
