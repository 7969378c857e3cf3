// The command-line host: `velmora invoke NAME [JSON]` runs one native command through the
// same table and validation the window uses. The JSON result goes to stdout as one line
// (exit 0); an error string goes to stderr (exit 1).
#pragma once

#include <optional>
#include <string>

#include "core/command.h"

namespace velmora {

int runInvokeHost(const std::string& name, const std::optional<std::string>& jsonArgs,
                  const CommandTable& table, EventSink& events);

// Without a page, events and channel messages are written to stderr, one JSON line each
// ({"event", "payload"} or {"channel", "message"}), so a maintainer can watch progress.
class StderrEventSink final : public EventSink {
 public:
  void emit(const std::string& event, const Json& payload) override;
  void sendOnChannel(long long channelId, const Json& message) override;
};

}  // namespace velmora
