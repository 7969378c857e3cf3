// The mobile shell's storage-access commands exist here only so both shells offer the
// same command surface; the desktop reads the arguments like any command, then refuses.
#pragma once

#include "core/command.h"

namespace velmora {

class MobileService final : public Service {
 public:
  void registerCommands(CommandTable& table) override;
};

}  // namespace velmora
