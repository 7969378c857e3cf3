#include "transcode/transcode_state.h"

#include "transcode/transcode_texts.h"

namespace velmora {

std::optional<std::string> TranscodeState::begin() {
  std::lock_guard lock(runMutex_);
  if (stopping_) return transcode_text::kStopping;
  if (running_) return transcode_text::kAlreadyRunning;
  running_ = true;
  cancelled_.store(false);
  return std::nullopt;
}

void TranscodeState::end() {
  {
    std::lock_guard lock(runMutex_);
    running_ = false;
  }
  idle_.notify_all();
}

void TranscodeState::cancel() {
  cancelled_.store(true);
  std::shared_ptr<ChildProcess> child;
  {
    std::lock_guard lock(slotMutex_);
    child = std::move(child_);
  }
  if (child) child->kill();
}

void TranscodeState::hold(std::shared_ptr<ChildProcess> child) {
  std::lock_guard lock(slotMutex_);
  child_ = std::move(child);
  // The flag is set before a cancel takes this lock: either that cancel finds the child
  // in the slot, or this sees the flag.
  if (cancelled_.load() && child_) std::exchange(child_, nullptr)->kill();
}

void TranscodeState::release(const ChildProcess* child) {
  std::lock_guard lock(slotMutex_);
  if (child_.get() == child) child_.reset();
}

void TranscodeState::stopAndWait() {
  {
    std::lock_guard lock(runMutex_);
    stopping_ = true;
  }
  cancel();
  std::unique_lock lock(runMutex_);
  idle_.wait(lock, [this] { return !running_; });
}

}  // namespace velmora
