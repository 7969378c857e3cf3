#include "transcode/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "core/os_error.h"

extern char** environ;

namespace velmora {

namespace {

// posix_spawn's own resources, released on every path.
struct SpawnSetup {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
  }
};

}  // namespace

ChildStart ChildProcess::start(const std::string& program, const std::vector<std::string>& args) {
  // Close-on-exec on both ends: the child gets the write end only as its fd 2, and no
  // other child this process starts meanwhile keeps it open past the encoder's end.
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return {nullptr, osErrorText(errno)};
  UniqueFd readEnd(fds[0]);
  UniqueFd writeEnd(fds[1]);

  SpawnSetup setup;
  posix_spawn_file_actions_addopen(&setup.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&setup.actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&setup.actions, writeEnd.get(), STDERR_FILENO);

  // The shell's threads may block signals or ignore SIGPIPE; the child starts clean.
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  for (int sig : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGCHLD}) sigaddset(&defaults, sig);
  posix_spawnattr_setsigmask(&setup.attr, &none);
  posix_spawnattr_setsigdefault(&setup.attr, &defaults);
  posix_spawnattr_setflags(&setup.attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::vector<char*> argv;
  argv.reserve(args.size() + 2);
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  // glibc reports a failed exec (a missing or non-executable program) as the answer.
  pid_t pid = -1;
  const int rc =
      ::posix_spawnp(&pid, program.c_str(), &setup.actions, &setup.attr, argv.data(), environ);
  if (rc != 0) return {nullptr, osErrorText(rc)};
  writeEnd.reset();
  return {std::unique_ptr<ChildProcess>(new ChildProcess(pid, std::move(readEnd))), {}};
}

ChildProcess::~ChildProcess() {
  {
    std::lock_guard lock(reapMutex_);
    if (reaped_) return;
  }
  kill();
  wait();
}

std::string ChildProcess::readError() {
  if (!errorRead_.valid()) return {};
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(errorRead_.get(), buf, sizeof buf);
    if (n > 0) return std::string(buf, static_cast<size_t>(n));
    if (n < 0 && errno == EINTR) continue;
    errorRead_.reset();
    return {};
  }
}

void ChildProcess::kill() {
  std::lock_guard lock(reapMutex_);
  if (!reaped_) ::kill(pid_, SIGKILL);
}

int ChildProcess::wait() {
  // Wait without reaping first, so the id stays the child's (a zombie) while a kill from
  // another thread may still arrive; reap under the lock that kill takes.
  siginfo_t info{};
  while (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT) != 0 &&
         errno == EINTR) {
  }
  std::lock_guard lock(reapMutex_);
  if (reaped_) return exitCode_;
  int status = 0;
  pid_t got;
  do {
    got = ::waitpid(pid_, &status, 0);
  } while (got < 0 && errno == EINTR);
  reaped_ = true;
  exitCode_ = (got == pid_ && WIFEXITED(status)) ? WEXITSTATUS(status) : -1;
  errorRead_.reset();
  return exitCode_;
}

}  // namespace velmora
