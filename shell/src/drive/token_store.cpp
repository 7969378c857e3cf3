/*
 * Keeps the token record as JSON text under one fixed keyring account, turning backend results
 * into optional error texts. The backend is borrowed and must outlive the store.
 */
#include "drive/token_store.h"

#include "drive/drive_texts.h"
#include "keyring/secret_failure.h"

namespace velmora::drive {

using platform::SecretResult;

LoadedRecord TokenStore::load() {
  const SecretResult r = backend_.lookup(drive_text::kAccount);
  if (r.status != SecretResult::Status::Ok) return {std::nullopt, secretFailureText(r)};
  // A successful lookup without a value means not connected: record and error both stay empty.
  if (!r.value) return {};
  auto parsed = parseRecord(*r.value);
  // An unreadable record is reported but left in the keyring; only clear() removes it.
  if (auto* error = std::get_if<std::string>(&parsed)) return {std::nullopt, *error};
  return {std::get<TokenRecord>(std::move(parsed)), std::nullopt};
}

std::optional<std::string> TokenStore::save(const TokenRecord& record) {
  const SecretResult r =
      backend_.store(drive_text::kAccount, drive_text::kStoreLabel, recordJson(record));
  if (r.status != SecretResult::Status::Ok) return secretFailureText(r);
  return std::nullopt;
}

std::optional<std::string> TokenStore::clear() {
  const SecretResult r = backend_.clear(drive_text::kAccount);
  if (r.status != SecretResult::Status::Ok) return secretFailureText(r);
  return std::nullopt;
}

}  // namespace velmora::drive
