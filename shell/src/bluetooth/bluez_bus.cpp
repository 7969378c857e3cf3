/*
 * Makes blocking D-Bus calls to BlueZ over one private connection, and runs jobs on a thread that
 * turns a GLib main loop. The connection and the thread both come into being on first use, under
 * the same mutex, and connection() opens a new bus once the old one has closed. After stop(), new
 * connections are refused and cancellable calls end, while tidy() still works on a connection the
 * caller already holds.
 */
#include "bluetooth/bluez_bus.h"

#include <future>

namespace velmora {

std::string busErrorText(GError* error) {
  if (!error) return "unknown error";
  if (g_dbus_error_is_remote_error(error)) g_dbus_error_strip_remote_error(error);
  return error->message;
}

BluezBus::~BluezBus() {
  stop();
  // The thread uses the loop and its context until it ends, so the join comes before the unrefs.
  if (loop_) {
    g_main_loop_quit(loop_);
    thread_.join();
    g_main_loop_unref(loop_);
    g_main_context_unref(context_);
  }
  bus_.reset();
  g_object_unref(cancellable_);
}

void BluezBus::stop() {
  // Set before the cancel, so a waiter the cancel wakes already reads stopping() as true.
  stopping_ = true;
  g_cancellable_cancel(cancellable_);
}

BleResult<BusPtr> BluezBus::connection() {
  std::lock_guard lock(mutex_);
  if (stopping_) return BleResult<BusPtr>::fail("the shell is stopping");
  if (bus_ && !g_dbus_connection_is_closed(bus_.get())) return BleResult<BusPtr>::ok(bus_);
  GError* error = nullptr;
  // Honours DBUS_SYSTEM_BUS_ADDRESS, which is how the tests bring their own BlueZ.
  gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SYSTEM, cancellable_, &error);
  GDBusConnection* raw = nullptr;
  if (address) {
    // A connection of our own rather than the process-wide one, which ends the process
    // when the bus goes away.
    raw = g_dbus_connection_new_for_address_sync(
        address,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, cancellable_, &error);
    g_free(address);
  }
  // A failed address lookup lands here too: `raw` is still null and `error` holds the cause.
  if (!raw) {
    std::string why = busErrorText(error);
    g_clear_error(&error);
    return BleResult<BusPtr>::fail(why);
  }
  g_dbus_connection_set_exit_on_close(raw, FALSE);
  bus_ = BusPtr(raw, [](GDBusConnection* c) {
    g_dbus_connection_close_sync(c, nullptr, nullptr);
    g_object_unref(c);
  });
  return BleResult<BusPtr>::ok(bus_);
}

BusReply BluezBus::call(const BusPtr& bus, const BusMethod& method, GVariant* params, int timeoutMs) {
  return send(bus, method, params, timeoutMs, cancellable_);
}

BusReply BluezBus::tidy(const BusPtr& bus, const BusMethod& method, GVariant* params) {
  // Passing no cancellable lets the call go out after stop(); the time-out alone bounds it.
  return send(bus, method, params, kBusTidyTimeoutMs, nullptr);
}

BusReply BluezBus::send(const BusPtr& bus, const BusMethod& method, GVariant* params, int timeoutMs,
                        GCancellable* cancel) {
  BusReply reply;
  GError* error = nullptr;
  reply.value = g_dbus_connection_call_sync(bus.get(), kBluezName, method.path.c_str(), method.iface, method.name,
                                            params, nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, timeoutMs, cancel,
                                            &error);
  if (!reply.value) {
    reply.error = busErrorText(error);
    g_clear_error(&error);
  }
  return reply;
}

BleResult<BluezObjects> BluezBus::objects() {
  auto bus = connection();
  if (!bus.value) return BleResult<BluezObjects>::fail(bus.error);
  BusReply reply = call(*bus.value, {"/", "org.freedesktop.DBus.ObjectManager", "GetManagedObjects"}, nullptr);
  if (!reply) return BleResult<BluezObjects>::fail(reply.error);
  return BleResult<BluezObjects>::ok(readBluezObjects(reply.value));
}

void BluezBus::startSignalThread() {
  context_ = g_main_context_new();
  loop_ = g_main_loop_new(context_, FALSE);
  thread_ = std::thread([context = context_, loop = loop_] {
    // GDBus delivers a signal to the context that was thread-default when its subscription was
    // made, so without this push the callbacks would not land on this loop.
    g_main_context_push_thread_default(context);
    g_main_loop_run(loop);
    g_main_context_pop_thread_default(context);
  });
}

void BluezBus::onSignalThread(const std::function<void()>& fn) {
  {
    std::lock_guard lock(mutex_);
    if (!loop_) startSignalThread();
  }
  struct Job {
    const std::function<void()>& fn;
    std::promise<void> done;
  };
  // The job lives on this stack and refers to the caller's `fn`, so the wait below must outlast
  // its run. On the signal thread itself the invoke runs the job directly, and the wait returns at
  // once.
  Job job{fn, {}};
  auto finished = job.done.get_future();
  g_main_context_invoke(
      context_,
      +[](gpointer data) -> gboolean {
        auto* j = static_cast<Job*>(data);
        j->fn();
        j->done.set_value();
        return G_SOURCE_REMOVE;
      },
      &job);
  finished.wait();
}

}  // namespace velmora
