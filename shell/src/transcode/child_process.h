// A child process started from an argument list (never through a shell), with its error
// stream read through a pipe and its output discarded; always reaped, and never outliving
// the shell.
#pragma once

#include <sys/types.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/fd.h"

namespace velmora {

class ChildProcess;

// start's answer: the running child, or the text of why it could not be started.
struct ChildStart {
  std::unique_ptr<ChildProcess> child;
  std::string error;
};

// The descriptor number the first of start's `passed` descriptors has in the child; the
// others follow it in order.
inline constexpr int kFirstPassedFd = 3;

class ChildProcess {
 public:
  // Starts `program` (looked up on PATH when it holds no slash) with `args` after it.
  // Standard input and output are /dev/null; the error stream is a pipe this side reads.
  // The child gets `passed` as descriptors kFirstPassedFd, kFirstPassedFd + 1, … and no
  // other descriptor of the shell's. It is killed when the thread that started it ends
  // (so with the shell, however the shell ends), and it stays in the shell's process
  // group, so a Ctrl+C at a terminal ends it too.
  static ChildStart start(const std::string& program, const std::vector<std::string>& args,
                          const std::vector<int>& passed = {});

  // Ends and reaps a child still running, so none outlives its handle.
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // The next bytes of the child's error stream, as they come; empty once it has ended
  // (every writer closed it) or cannot be read.
  std::string readError();
  // Ends the child at once (SIGKILL). Safe from any thread, any number of times,
  // and a no-op once the child has been reaped, so a reused process id is never hit.
  void kill();
  // Waits for the child to end and reaps it: its exit code, or -1 when a signal ended it.
  int wait();

  pid_t pid() const { return pid_; }

 private:
  ChildProcess(pid_t pid, UniqueFd errorRead) : pid_(pid), errorRead_(std::move(errorRead)) {}

  const pid_t pid_;
  UniqueFd errorRead_;
  // Guards the reap against a kill from another thread: kill only signals while the
  // child is at least a zombie holding its id.
  std::mutex reapMutex_;
  bool reaped_ = false;
  int exitCode_ = -1;
};

}  // namespace velmora
