// secret_store and secret_read: one named secret of the app (the tide service's key, the
// note vault's REST key) kept in the desktop keyring. Only the names on the allow-list can
// be reached, so the page cannot read or overwrite anything else in the user's keyring.
#pragma once

#include <memory>
#include <optional>
#include <string_view>

#include "core/command.h"
#include "keyring/secret_backend.h"

namespace velmora {

// The label the keyring shows for an allowed name, or nullopt when the name is not allowed.
std::optional<std::string_view> secretLabel(std::string_view name);

class KeyringService final : public Service {
 public:
  explicit KeyringService(std::unique_ptr<platform::SecretBackend> backend)
      : backend_(std::move(backend)) {}
  void registerCommands(CommandTable& table) override;

 private:
  Outcome store(const Json& args);
  Outcome read(const Json& args);

  std::unique_ptr<platform::SecretBackend> backend_;
};

}  // namespace velmora
