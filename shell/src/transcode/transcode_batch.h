// One proxy batch (run_transcode): every original directly inside a folder becomes
// proxies/<stem>.mp4, one encoder at a time, with progress as transcode:progress events.
#pragma once

#include <optional>
#include <string>

#include "core/command.h"

namespace velmora {

class FolderScope;
class TranscodeState;

struct TranscodeSummary {
  unsigned done = 0;     // proxies written
  unsigned skipped = 0;  // inputs whose proxy already existed
  unsigned errors = 0;   // encodes that failed without a cancel
};

// The summary, or the text of what ended the batch as a whole (a refused or unlistable
// folder, a proxies folder that cannot be made, a path that is not UTF-8, an encoder that
// cannot be started). A cancel through `state` still answers the summary so far.
struct TranscodeOutcome {
  std::optional<TranscodeSummary> summary;
  std::string error;
};

TranscodeOutcome runTranscodeBatch(const FolderScope& scope, const std::string& folder,
                                   const std::string& encoder, TranscodeState& state,
                                   EventSink& events);

// The command's answer, its keys in the order done, skipped, errors.
std::string summaryJson(const TranscodeSummary& summary);

}  // namespace velmora
