/*
 * Swaps whole values under two separate locks, so replacing the device map does not wait for a
 * write that holds the session lock.
 */
#include "bluetooth/ble_state.h"

#include <utility>

namespace velmora {

void BleState::replaceDevices(std::map<std::string, BleKnownDevice> devices) {
  std::lock_guard lock(devicesMutex_);
  devices_ = std::move(devices);
}

std::optional<BleKnownDevice> BleState::device(const std::string& id) const {
  std::lock_guard lock(devicesMutex_);
  const auto it = devices_.find(id);
  if (it == devices_.end()) return std::nullopt;
  return it->second;
}

std::unique_ptr<BleSession> BleState::store(std::unique_ptr<BleSession> session) {
  std::lock_guard lock(sessionMutex_);
  // After the swap `session` holds the previous one, or null, and leaves with the caller.
  std::swap(session_, session);
  return session;
}

std::unique_ptr<BleSession> BleState::take() {
  std::lock_guard lock(sessionMutex_);
  return std::move(session_);
}

}  // namespace velmora
