// The shell's own connection to the system bus for BlueZ, and the thread whose main
// context receives BlueZ's signals: commands run on worker threads without a main loop,
// and the window's loop must not carry a notification flood.
#pragma once

#include <gio/gio.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "bluetooth/ble_central.h"
#include "bluetooth/bluez_objects.h"

namespace velmora {

using BusPtr = std::shared_ptr<GDBusConnection>;

// A method call's answer: the reply, or the error text that stands for it.
struct BusReply {
  GVariant* value = nullptr;  // owned
  std::string error;
  BusReply() = default;
  BusReply(BusReply&& o) noexcept : value(o.value), error(std::move(o.error)) { o.value = nullptr; }
  BusReply& operator=(BusReply&&) = delete;
  BusReply(const BusReply&) = delete;
  ~BusReply() {
    if (value) g_variant_unref(value);
  }
  explicit operator bool() const { return value != nullptr; }
};

// A BlueZ method: the object, its interface and the method's name.
struct BusMethod {
  std::string path;
  const char* iface;
  const char* name;
};

// How long a call that tidies up may take: a device that never answers must not hold up
// a disconnect or the window closing.
inline constexpr int kBusTidyTimeoutMs = 5000;

class BluezBus {
 public:
  BluezBus() = default;
  ~BluezBus();
  BluezBus(const BluezBus&) = delete;
  BluezBus& operator=(const BluezBus&) = delete;

  // The connection (opened on first use, and again after the bus went away), or why not.
  BleResult<BusPtr> connection();
  // A call to org.bluez; `params` is consumed when floating. -1 is the bus's own time-out.
  BusReply call(const BusPtr& bus, const BusMethod& method, GVariant* params, int timeoutMs = -1);
  // A call that tidies up: still made while the shell stops, and short.
  BusReply tidy(const BusPtr& bus, const BusMethod& method, GVariant* params);
  BleResult<BluezObjects> objects();

  // Runs `fn` on the signal thread and waits for it: signal subscriptions made there
  // deliver their callbacks there, in the order the bus delivered the signals.
  void onSignalThread(const std::function<void()>& fn);

  // Cancelled when the shell stops; waits connect to it.
  GCancellable* cancellable() const { return cancellable_; }
  bool stopping() const { return stopping_.load(); }
  // Ends waits and calls in flight; the signal thread stays until destruction, so a
  // worker still finishing its command can tidy up.
  void stop();

 private:
  void startSignalThread();
  BusReply send(const BusPtr& bus, const BusMethod& method, GVariant* params, int timeoutMs, GCancellable* cancel);

  std::mutex mutex_;
  BusPtr bus_;
  GCancellable* cancellable_ = g_cancellable_new();
  std::atomic<bool> stopping_{false};
  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  std::thread thread_;
};

// The cause a GError gives, without GDBus's remote-error prefix.
std::string busErrorText(GError* error);

}  // namespace velmora
