// The batch state both transcode commands share: whether a batch runs, the encoder it is
// running (so a cancel from another command can end it), and the cancel flag.
#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "transcode/child_process.h"

namespace velmora {

class TranscodeState {
 public:
  // A batch starts: nothing, and the cancel flag cleared; or why it may not (one already
  // runs, or the shell is stopping).
  std::optional<std::string> begin();
  // The batch has answered; a stop waiting for it goes on.
  void end();

  bool cancelled() const { return cancelled_.load(); }
  // Sets the cancel flag and ends the held encoder, if any. Never fails.
  void cancel();

  // The batch's current encoder, held while it runs. If a cancel came first, it is ended
  // at once, so a cancel racing a start still leaves nothing running.
  void hold(std::shared_ptr<ChildProcess> child);
  // The batch has reaped `child`: the slot lets go of it (if still its own).
  void release(const ChildProcess* child);

  // The shell stops: no batch may start, a running one is cancelled, and this returns
  // once that batch has reaped its encoder and answered.
  void stopAndWait();

 private:
  std::atomic<bool> cancelled_{false};
  // Lock order: slotMutex_ only; runMutex_ is never held with it.
  std::mutex slotMutex_;
  std::shared_ptr<ChildProcess> child_;

  std::mutex runMutex_;
  std::condition_variable idle_;
  bool running_ = false;
  bool stopping_ = false;
};

}  // namespace velmora
