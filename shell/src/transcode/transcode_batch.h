// One proxy batch (run_transcode): every original directly inside a folder becomes
// proxies/<stem>.mp4, one encoder at a time, with progress as transcode:progress events.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/command.h"

namespace velmora {

class FolderScope;
class TranscodeState;

// One input that got no proxy for a reason of its own (not because its proxy was there).
struct TranscodeProblem {
  std::string name;  // the file's name as it is, which may not be UTF-8
  std::string reason;
};

struct TranscodeSummary {
  unsigned done = 0;     // proxies written
  unsigned skipped = 0;  // inputs whose proxy already existed, or that are not files
  unsigned errors = 0;   // inputs that could not be encoded, without a cancel
  std::vector<TranscodeProblem> problems;  // why, for each input not done nor already done
};

// The summary, or the text of what ended the batch as a whole (a refused or unlistable
// folder, a proxies folder that cannot be made or written into, an encoder that cannot be
// started). One input that cannot be encoded costs that input alone. A cancel through
// `state` still answers the summary so far.
struct TranscodeOutcome {
  std::optional<TranscodeSummary> summary;
  std::string error;
};

TranscodeOutcome runTranscodeBatch(const FolderScope& scope, const std::string& folder,
                                   const std::string& encoder, TranscodeState& state,
                                   EventSink& events);

// The command's answer, its keys in the order done, skipped, errors, problems: a list of
// {name, reason}, names not UTF-8 shown with their bad bytes replaced.
std::string summaryJson(const TranscodeSummary& summary);

}  // namespace velmora
