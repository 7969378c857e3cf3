// The Secret Service (gnome-keyring, KWallet's bridge, KeePassXC…) on the session bus,
// through libsecret's synchronous calls, which run on the calling worker thread with a
// main context of their own.
#pragma once

#include "keyring/secret_backend.h"

namespace velmora {

class LibsecretBackend final : public platform::SecretBackend {
 public:
  platform::SecretResult store(const std::string& account, const std::string& label,
                               const std::string& secret) override;
  platform::SecretResult lookup(const std::string& account) override;
  platform::SecretResult clear(const std::string& account) override;
};

}  // namespace velmora
