/*
 * Builds the shell's features in a fixed order, lets them fill one command table, and later stops
 * them in the opposite order. The constructor makes every service before the first one registers a
 * command.
 */
#include "startup/services.h"

#include "bluetooth/ble_service.h"
#include "bluetooth/bluez_central.h"
#include "dialogs/dialog_service.h"
#include "drive/drive_service.h"
#include "files/file_service.h"
#include "keyring/keyring_service.h"
#include "keyring/libsecret_backend.h"
#include "links/link_service.h"
#include "mobile/mobile_service.h"
#include "tides/tide_service.h"
#include "transcode/transcode_service.h"
#include "vault_tls/vault_tls_service.h"
#include "video/video_service.h"

namespace velmora {

Services::Services(const ServiceParts& parts) {
  services_.push_back(std::make_unique<FileService>(parts.scope));
  services_.push_back(std::make_unique<DialogService>(parts.dialogs, parts.scope));
  services_.push_back(std::make_unique<LinkService>(parts.opener));
  services_.push_back(std::make_unique<MobileService>());
  services_.push_back(std::make_unique<BleService>(std::make_unique<BluezCentral>()));
  services_.push_back(std::make_unique<VideoService>(parts.dialogs, parts.scope));
  services_.push_back(std::make_unique<TranscodeService>(parts.scope, parts.encoder));
  services_.push_back(std::make_unique<KeyringService>(std::make_unique<LibsecretBackend>()));
  // A missing "tidal" entry does not stop start-up: the service is still made and its command
  // registered.
  services_.push_back(std::make_unique<TideService>(endpoint(parts.endpoints, "tidal").value_or("")));
  services_.push_back(std::make_unique<DriveService>(parts.dialogs, parts.opener, parts.endpoints, parts.configDir, std::make_unique<LibsecretBackend>()));
  services_.push_back(std::make_unique<VaultTlsService>(parts.dialogs, parts.pins, endpoint(parts.endpoints, "obsidianHttps").value_or("")));
  // A command may keep a pointer to its service, as the tide command does; each service has its
  // own heap allocation, so the vector's growth never moved it.
  for (auto& service : services_) service->registerCommands(table_);
}

Services::~Services() { shutdown(); }

void Services::shutdown() {
  if (stopped_) return;
  // Set before the loop, so the destructor does nothing after an explicit shutdown.
  stopped_ = true;
  for (auto it = services_.rbegin(); it != services_.rend(); ++it) (*it)->shutdown();
}

}  // namespace velmora
