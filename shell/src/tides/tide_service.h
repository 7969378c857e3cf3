// fetch_tide_events: the upcoming high and low waters at the tidal station nearest to a
// position, from the Admiralty UK Tidal API with the user's own subscription key.
// Stateless: nothing is cached or kept between calls.
#pragma once

#include <gio/gio.h>

#include <string>

#include "core/command.h"

namespace velmora {

class TideService final : public Service {
 public:
  // `base` is the endpoints file's `tidal` address.
  explicit TideService(std::string base) : base_(std::move(base)) {}
  ~TideService() override;
  TideService(const TideService&) = delete;
  TideService& operator=(const TideService&) = delete;
  void registerCommands(CommandTable& table) override;
  // Requests still waiting on the service end at once (as request failures), so closing
  // the window never waits out their time-out.
  void shutdown() override;

 private:
  std::string base_;
  GCancellable* stopping_ = g_cancellable_new();
};

}  // namespace velmora
