// The token record in the desktop keyring (service com.morvasti.orvane, account
// "gdrive_oauth"), through the keyring feature's store interface. The record exists exactly
// while the app is connected; nothing about the drive is kept anywhere else.
#pragma once

#include <optional>
#include <string>

#include "drive/token_answer.h"
#include "keyring/secret_backend.h"

namespace velmora::drive {

struct LoadedRecord {
  std::optional<TokenRecord> record;  // none: not connected
  std::optional<std::string> error;
};

class TokenStore {
 public:
  explicit TokenStore(platform::SecretBackend& backend) : backend_(backend) {}
  LoadedRecord load();
  // Each answers the failure text, or nullopt. Clearing a missing record succeeds.
  std::optional<std::string> save(const TokenRecord& record);
  std::optional<std::string> clear();

 private:
  platform::SecretBackend& backend_;
};

}  // namespace velmora::drive
