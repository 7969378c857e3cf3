// One connected BlueZ device: the signal subscriptions that watch it, the forwarder that
// hands each Value change of its notify characteristic to the sink, and the link the
// session keeps to write and to let go.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "bluetooth/ble_central.h"
#include "bluetooth/bluez_bus.h"

namespace velmora {

class BluezStream : public std::enable_shared_from_this<BluezStream> {
 public:
  BluezStream(BluezBus& bus, BusPtr conn, std::string device, std::shared_ptr<BlePacketSink> sink)
      : bus_(bus), conn_(std::move(conn)), device_(std::move(device)), sink_(std::move(sink)) {}

  // Watches the device's properties and its removal; before Connect, so that neither
  // ServicesResolved nor a drop is missed.
  void watchDevice();
  // Until the device reports its services resolved; otherwise the cause.
  std::optional<std::string> awaitServices(std::chrono::milliseconds limit);
  // Forwards every Value change of `characteristic`; before StartNotify, so that no early
  // notification is lost.
  void watchValue(const std::string& characteristic);
  // The stream ends: no more packets, the sink hears ended() once (when `tell`), the
  // subscriptions go, and the device is disconnected (when `disconnect`).
  void end(bool tell, bool disconnect);
  // The session lets go of the device itself: a drop seen from now on is its own doing
  // and needs no second Disconnect.
  void releasing();

  const std::string& device() const { return device_; }
  BluezBus& bus() { return bus_; }
  const BusPtr& conn() const { return conn_; }

 private:
  void subscribe(const char* sender, const char* iface, const char* member, const char* path, const char* arg0,
                 void (*handler)(BluezStream&, const gchar* path, GVariant* params));
  static void onDeviceChanged(BluezStream& self, const gchar* path, GVariant* params);
  static void onRemoved(BluezStream& self, const gchar* path, GVariant* params);
  static void onValueChanged(BluezStream& self, const gchar* path, GVariant* params);
  static void onOwnerChanged(BluezStream& self, const gchar* path, GVariant* params);
  void deviceGone();

  BluezBus& bus_;
  const BusPtr conn_;
  const std::string device_;
  std::string characteristic_;  // set before its subscription, read on the signal thread
  const std::shared_ptr<BlePacketSink> sink_;

  std::mutex mutex_;
  std::condition_variable changed_;
  bool resolved_ = false;
  bool gone_ = false;
  bool ended_ = false;
  bool releasing_ = false;
  std::vector<guint> subscriptions_;
};

class BluezLink final : public BleLink {
 public:
  BluezLink(std::shared_ptr<BluezStream> stream, std::string notify, std::string write, bool withoutResponse)
      : stream_(std::move(stream)), notify_(std::move(notify)), write_(std::move(write)),
        withoutResponse_(withoutResponse) {}
  ~BluezLink() override { release(); }
  std::optional<std::string> write(const BleBytes& data) override;
  void release() override;

 private:
  std::shared_ptr<BluezStream> stream_;
  const std::string notify_;
  const std::string write_;
  const bool withoutResponse_;
  bool released_ = false;
};

}  // namespace velmora
