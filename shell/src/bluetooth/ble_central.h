// What the Bluetooth commands need from a Bluetooth LE central: the adapter, a scan, and a
// connected peripheral whose notifications flow to a sink. The BlueZ implementation is
// one; the unit tests drive the commands through a scripted one.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace velmora {

using BleBytes = std::vector<std::uint8_t>;

// A value or the error text that stands for it.
template <class T>
struct BleResult {
  std::optional<T> value;
  std::string error;

  static BleResult ok(T v) { return BleResult{std::move(v), {}}; }
  static BleResult fail(std::string e) { return BleResult{std::nullopt, std::move(e)}; }
};

// One peripheral the adapter knows after a scan.
struct BlePeripheral {
  std::string id;      // shown to the page
  std::string handle;  // the central's own reference, never taken from the page
  std::optional<std::string> name;
  std::vector<std::string> services;  // advertised service UUIDs, lower case with hyphens
};

// Receives one connection's notifications, in the order they arrived. Called from the
// central's own thread.
class BlePacketSink {
 public:
  virtual ~BlePacketSink() = default;
  virtual void packet(const BleBytes& bytes) = 0;
  // The notification stream ended (the device went away, or the link was released).
  virtual void ended() = 0;
};

// A connected peripheral with its notify characteristic subscribed.
class BleLink {
 public:
  virtual ~BleLink() = default;
  // One packet to the write characteristic; nullopt once the write has completed.
  virtual std::optional<std::string> write(const BleBytes& data) = 0;
  // Unsubscribes and disconnects, ignoring failures; the sink then hears ended() once.
  virtual void release() = 0;
};

struct BleConnection {
  std::unique_ptr<BleLink> link;
  std::optional<std::string> name;
};

class BleCentral {
 public:
  virtual ~BleCentral() = default;
  // nullopt when an adapter can be used; otherwise why not.
  virtual std::optional<std::string> adapterProblem() = 0;
  // Listens for `listen` with a filter on `services` (lower case with hyphens), then
  // answers every peripheral the adapter knows.
  virtual BleResult<std::vector<BlePeripheral>> scan(const std::vector<std::string>& services,
                                                     std::chrono::milliseconds listen) = 0;
  // Connects, finds the characteristics of `service` and subscribes before answering.
  virtual BleResult<BleConnection> connect(const std::string& handle, const std::string& service,
                                           std::shared_ptr<BlePacketSink> sink) = 0;
  // The shell stops: waits end early and no new work starts.
  virtual void shutdown() = 0;
};

}  // namespace velmora
