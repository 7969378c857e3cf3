/*
 * Registers two worker commands that store and read secrets through the backend. Both handlers
 * look the name up with secretLabel() before they touch the backend, so a name outside kAllowed
 * gets a failure and goes no further. Backend errors become user-facing text through failure().
 */
#include "keyring/keyring_service.h"

#include <array>
#include <utility>

#include "keyring/keyring_texts.h"
#include "keyring/secret_failure.h"

namespace velmora {

namespace {

constexpr std::array<std::pair<std::string_view, std::string_view>, 2> kAllowed{{
    {"admiralty-key", "Velmora: Admiralty API key"},
    {"obsidian-key", "Velmora: Obsidian API key"},
}};

// True for empty text too, since find_first_not_of finds nothing there either.
bool blank(std::string_view text) {
  return text.find_first_not_of(" \t\r\n\f\v") == std::string_view::npos;
}

Outcome failure(const platform::SecretResult& r) { return Outcome::failure(secretFailureText(r)); }

}  // namespace

// Matches whole names, case included: "Obsidian-Key" gets nullopt.
std::optional<std::string_view> secretLabel(std::string_view name) {
  for (const auto& [allowed, label] : kAllowed) {
    if (name == allowed) return label;
  }
  return std::nullopt;
}

void KeyringService::registerCommands(CommandTable& table) {
  // The handlers capture this, so the service must outlive every call made through the table.
  table.add({"secret_store",
             {{"name", ArgType::Text}, {"value", ArgType::Text}},
             Kind::Worker,
             [this](const Json& a, CommandContext&) { return store(a); }});
  table.add({"secret_read",
             {{"name", ArgType::Text}},
             Kind::Worker,
             [this](const Json& a, CommandContext&) { return read(a); }});
}

Outcome KeyringService::store(const Json& args) {
  const std::string& name = argText(args, "name");
  const auto label = secretLabel(name);
  if (!label) return Outcome::failure(keyring_text::kUnknownName + name);
  const std::string& value = argText(args, "value");
  // Clearing the field in Settings forgets the key rather than storing blanks.
  const platform::SecretResult r =
      blank(value) ? backend_->clear(name) : backend_->store(name, std::string(*label), value);
  if (r.status != platform::SecretResult::Status::Ok) return failure(r);
  return Outcome::success();
}

Outcome KeyringService::read(const Json& args) {
  const std::string& name = argText(args, "name");
  if (!secretLabel(name)) return Outcome::failure(keyring_text::kUnknownName + name);
  const platform::SecretResult r = backend_->lookup(name);
  if (r.status != platform::SecretResult::Status::Ok) return failure(r);
  // A lookup can succeed without finding a value; that answers success with nothing in it, so the
  // caller can tell an absent secret from a keyring failure.
  return r.value ? Outcome::success(*r.value) : Outcome::success();
}

}  // namespace velmora
