// The Bluetooth LE central over BlueZ on the system bus (org.bluez through GDBus): the
// first adapter, discovery with a service filter, and connected devices.
#pragma once

#include <condition_variable>
#include <mutex>

#include "bluetooth/ble_central.h"
#include "bluetooth/bluez_bus.h"

namespace velmora {

class BluezCentral final : public BleCentral {
 public:
  std::optional<std::string> adapterProblem() override;
  BleResult<std::vector<BlePeripheral>> scan(const std::vector<std::string>& services,
                                             std::chrono::milliseconds listen) override;
  BleResult<BleConnection> connect(const std::string& handle, const std::string& service,
                                   std::shared_ptr<BlePacketSink> sink) override;
  void shutdown() override;

 private:
  // The first adapter's object path, or why there is none to use.
  BleResult<std::string> adapter();
  // Sleeps for `span` unless the shell stops first.
  void listen(std::chrono::milliseconds span);

  BluezBus bus_;
  std::mutex waitMutex_;
  std::condition_variable wake_;
};

}  // namespace velmora
