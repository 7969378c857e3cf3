// The desktop's credential store as the keyring commands see it: one secret per account
// of the app's service. The real one is the Secret Service through libsecret; tests use a
// map.
#pragma once

#include <optional>
#include <string>

namespace velmora::platform {

// What a store call came to. `message` is the store's own description of a failure and
// never holds the secret.
struct SecretResult {
  enum class Status { Ok, Unavailable, Failed };
  Status status = Status::Ok;
  std::string message;
  // Read calls only: the stored text, when there is one.
  std::optional<std::string> value;

  static SecretResult ok(std::optional<std::string> v = std::nullopt) {
    return {Status::Ok, {}, std::move(v)};
  }
  static SecretResult unavailable() { return {Status::Unavailable, {}, std::nullopt}; }
  static SecretResult failed(std::string why) {
    return {Status::Failed, std::move(why), std::nullopt};
  }
};

class SecretBackend {
 public:
  virtual ~SecretBackend() = default;
  // Creates or replaces the secret of `account`, shown to the user as `label`.
  virtual SecretResult store(const std::string& account, const std::string& label,
                             const std::string& secret) = 0;
  virtual SecretResult lookup(const std::string& account) = 0;
  // Removing a secret that is not there is not a failure.
  virtual SecretResult clear(const std::string& account) = 0;
};

}  // namespace velmora::platform
