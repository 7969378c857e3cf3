// Links out of the app and what it says of itself: open_url (https only, through the
// desktop's opener) and get_app_version.
#pragma once

#include "core/command.h"

namespace velmora {

namespace platform {
class UrlOpener;
}

class LinkService final : public Service {
 public:
  explicit LinkService(platform::UrlOpener& opener) : opener_(opener) {}
  void registerCommands(CommandTable& table) override;

 private:
  platform::UrlOpener& opener_;
};

}  // namespace velmora
