// fetch_tide_events: the upcoming high and low waters at the tidal station nearest to a
// position, from the Admiralty UK Tidal API with the user's own subscription key.
// Stateless: nothing is cached or kept between calls.
#pragma once

#include <string>

#include "core/command.h"

namespace velmora {

class TideService final : public Service {
 public:
  // `base` is the endpoints file's `tidal` address.
  explicit TideService(std::string base) : base_(std::move(base)) {}
  void registerCommands(CommandTable& table) override;

 private:
  std::string base_;
};

}  // namespace velmora
