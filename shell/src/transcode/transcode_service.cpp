#include "transcode/transcode_service.h"

#include "transcode/transcode_batch.h"

namespace velmora {

void TranscodeService::registerCommands(CommandTable& table) {
  table.add({"run_transcode",
             {{"folder", ArgType::Text}},
             Kind::Worker,
             [this](const Json& a, CommandContext& c) { return run(a, c); }});
  // On the main thread: it never blocks, and it must not wait behind workers that are
  // busy (a batch holds one for its whole run).
  table.add({"cancel_transcode", {}, Kind::Main, [this](const Json&, CommandContext&) {
               state_.cancel();
               return Outcome::success();
             }});
}

Outcome TranscodeService::run(const Json& args, CommandContext& context) {
  if (auto refusal = state_.begin()) return Outcome::failure(*refusal);
  // However the batch leaves, the next one may start and a stop waiting for it goes on.
  struct Ended {
    TranscodeState& state;
    ~Ended() { state.end(); }
  } ended{state_};
  const TranscodeOutcome out =
      runTranscodeBatch(scope_, argText(args, "folder"), encoder_, state_, context.events);
  if (!out.summary) return Outcome::failure(out.error);
  return Outcome::successJsonText(summaryJson(*out.summary));
}

void TranscodeService::shutdown() { state_.stopAndWait(); }

}  // namespace velmora
