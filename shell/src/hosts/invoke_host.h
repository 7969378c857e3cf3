// The command-line host: `velmora invoke NAME [JSON]` runs one native command through the
// same table and validation the window uses. The JSON result goes to stdout as one line
// (exit 0); an error string goes to stderr (exit 1).
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "core/command.h"

namespace velmora {

// A SIGTERM or SIGINT while the command runs calls `stop` once, from another thread: it
// ends what the command started (an encoder, a link), as closing the window does. The
// command then answers, nothing is printed, and the answer is 128 + the signal's number,
// as a shell reports a process a signal ended. A second signal ends the process at once.
int runInvokeHost(const std::string& name, const std::optional<std::string>& jsonArgs,
                  const CommandTable& table, EventSink& events,
                  const std::function<void()>& stop = {});

// Without a page, events and channel messages are written to stderr, one JSON line each
// ({"event", "payload"} or {"channel", "message"}), so a maintainer can watch progress.
class StderrEventSink final : public EventSink {
 public:
  void emit(const std::string& event, const Json& payload) override;
  void sendOnChannel(long long channelId, const Json& message) override;
};

}  // namespace velmora
