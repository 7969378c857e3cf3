// Playback proxies: run_transcode encodes a folder's originals into its proxies folder,
// one encoder process at a time; cancel_transcode stops a running batch.
#pragma once

#include <string>

#include "core/command.h"
#include "transcode/transcode_state.h"

namespace velmora {

class FolderScope;

class TranscodeService final : public Service {
 public:
  // `encoder` is the ffmpeg to run: a path, or a name looked up on PATH.
  TranscodeService(const FolderScope& scope, std::string encoder)
      : scope_(scope), encoder_(std::move(encoder)) {}
  void registerCommands(CommandTable& table) override;
  // A running batch is cancelled and its encoder ended and reaped before this returns.
  void shutdown() override;

 private:
  Outcome run(const Json& args, CommandContext& context);

  const FolderScope& scope_;
  const std::string encoder_;
  TranscodeState state_;
};

}  // namespace velmora
