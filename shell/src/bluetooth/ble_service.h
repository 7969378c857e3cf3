// The native Bluetooth LE transport: ble_available, ble_scan, ble_connect, ble_write and
// ble_disconnect over a Bluetooth LE central. Each notification of the connected device
// reaches the page as one message on the channel given to ble_connect.
#pragma once

#include <memory>
#include <mutex>

#include "bluetooth/ble_central.h"
#include "bluetooth/ble_state.h"
#include "core/command.h"

namespace velmora {

class BleService final : public Service {
 public:
  explicit BleService(std::unique_ptr<BleCentral> central) : central_(std::move(central)) {}
  void registerCommands(CommandTable& table) override;
  // The window closes: the session is released (its channel hears the stream end) and
  // the central's waits end, so the workers can be joined.
  void shutdown() override;

 private:
  Outcome available();
  Outcome scan(const Json& args);
  Outcome connect(const Json& args, CommandContext& context);
  Outcome write(const Json& args);
  Outcome disconnect();

  std::unique_ptr<BleCentral> central_;
  BleState state_;
  // One connect at a time, so releasing the previous session and storing the new one
  // cannot interleave with another connect.
  std::mutex connectMutex_;
};

// The messages a connection's channel carries.
Json blePacketMessage(const BleBytes& bytes);
Json bleClosedMessage();

}  // namespace velmora
