// The Bluetooth state the five commands share: the devices the latest scan found, and
// the one connected session, each behind its own lock.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "bluetooth/ble_central.h"

namespace velmora {

struct BleKnownDevice {
  std::string handle;   // the central's reference to the peripheral
  std::string service;  // the requested service it matched
  std::optional<std::string> name;
};

struct BleSession {
  std::string id;
  std::unique_ptr<BleLink> link;
};

class BleState {
 public:
  // A scan always replaces the previous scan's devices.
  void replaceDevices(std::map<std::string, BleKnownDevice> devices);
  std::optional<BleKnownDevice> device(const std::string& id) const;

  // Stores `session`; answers the one it replaces, if any, for the caller to release.
  std::unique_ptr<BleSession> store(std::unique_ptr<BleSession> session);
  // Takes the session out: the state then holds none.
  std::unique_ptr<BleSession> take();
  // Runs `fn` on the session, under the session lock; nullopt without a session.
  template <class Fn>
  auto withSession(Fn&& fn) -> std::optional<decltype(fn(std::declval<BleSession&>()))> {
    std::lock_guard lock(sessionMutex_);
    if (!session_) return std::nullopt;
    return fn(*session_);
  }

 private:
  mutable std::mutex devicesMutex_;
  std::map<std::string, BleKnownDevice> devices_;
  std::mutex sessionMutex_;
  std::unique_ptr<BleSession> session_;
};

}  // namespace velmora
