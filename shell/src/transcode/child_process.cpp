#include "transcode/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <linux/close_range.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "core/os_error.h"

extern char** environ;

namespace velmora {

namespace {

// The program's file as exec would find it, or the errno of why there is none. Looked up
// here, before the fork, because the child may only make system calls.
struct Resolved {
  std::string path;
  int error = 0;
};

Resolved resolveProgram(const std::string& program) {
  if (program.empty()) return {{}, ENOENT};
  if (program.find('/') != std::string::npos) return {program, 0};
  const char* env = std::getenv("PATH");
  const std::string_view dirs = env ? env : "/usr/local/bin:/usr/bin:/bin";
  int error = ENOENT;
  size_t at = 0;
  for (;;) {
    const size_t end = std::min(dirs.find(':', at), dirs.size());
    const std::string_view dir = dirs.substr(at, end - at);
    std::string candidate = (dir.empty() ? std::string(".") : std::string(dir)) + "/" + program;
    struct stat st {};
    if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
      if (::access(candidate.c_str(), X_OK) == 0) return {std::move(candidate), 0};
      error = EACCES;
    }
    if (end == dirs.size()) break;
    at = end + 1;
  }
  return {{}, error};
}

// More than an encoder's input and output, and few enough to place without allocating.
constexpr size_t kMaxPassed = 8;

// Moves `fd` to a number at or above `floor` (close-on-exec), so the descriptors the
// child is given can be put in place without overwriting one still to be placed.
int lift(int fd, int floor) {
  if (fd >= floor) return fd;
  return ::fcntl(fd, F_DUPFD_CLOEXEC, floor);
}

// The child between fork and exec: only system calls, nothing that allocates or locks.
[[noreturn]] void becomeChild(pid_t parent, const char* path, char* const* argv, int errorWrite,
                              int report, const std::vector<int>& passed) {
  const int firstFree = kFirstPassedFd + static_cast<int>(passed.size());
  // Out of the way of the numbers the child's descriptors are about to take.
  report = lift(report, firstFree);
  if (report < 0) ::_exit(127);
  auto fail = [&report]() {
    const int err = errno;
    (void)!::write(report, &err, sizeof err);
    ::_exit(127);
  };
  // Handlers and ignored signals are the shell's; the encoder starts with the defaults.
  for (int sig = 1; sig < NSIG; ++sig) {
    if (sig == SIGKILL || sig == SIGSTOP) continue;
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    ::sigaction(sig, &dfl, nullptr);
  }
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  // Dies with the shell. A shell that died before this line was reached has left an
  // orphan that would never be told: it leaves at once instead.
  if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) fail();
  if (::getppid() != parent) ::_exit(127);

  const int devNull = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  if (devNull < 0) fail();
  const int nullFd = lift(devNull, firstFree);
  const int errFd = lift(errorWrite, firstFree);
  if (nullFd < 0 || errFd < 0) fail();
  int lifted[kMaxPassed];
  for (size_t i = 0; i < passed.size(); ++i) {
    lifted[i] = lift(passed[i], firstFree);
    if (lifted[i] < 0) fail();
  }
  // dup2 clears close-on-exec on the copy: these, and only these, reach the program.
  if (::dup2(nullFd, STDIN_FILENO) < 0 || ::dup2(nullFd, STDOUT_FILENO) < 0 ||
      ::dup2(errFd, STDERR_FILENO) < 0) {
    fail();
  }
  for (size_t i = 0; i < passed.size(); ++i) {
    if (::dup2(lifted[i], kFirstPassedFd + static_cast<int>(i)) < 0) fail();
  }
  // Whatever else the shell holds without close-on-exec (a library's socket, say) stays
  // behind. Older kernels lack the call; the shell's own descriptors are close-on-exec.
  ::syscall(SYS_close_range, static_cast<unsigned>(firstFree), ~0U, CLOSE_RANGE_CLOEXEC);
  ::execve(path, argv, environ);
  fail();
}

}  // namespace

ChildStart ChildProcess::start(const std::string& program, const std::vector<std::string>& args,
                               const std::vector<int>& passed) {
  if (passed.size() > kMaxPassed) return {nullptr, osErrorText(EMFILE)};
  const Resolved resolved = resolveProgram(program);
  if (resolved.error != 0) return {nullptr, osErrorText(resolved.error)};

  // Close-on-exec on every end: the child gets the error pipe only as its fd 2, and no
  // other child this process starts meanwhile keeps it open past the encoder's end. The
  // report pipe carries exec's errno back, and closes by itself when exec succeeds.
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return {nullptr, osErrorText(errno)};
  UniqueFd readEnd(fds[0]);
  UniqueFd writeEnd(fds[1]);
  if (::pipe2(fds, O_CLOEXEC) != 0) return {nullptr, osErrorText(errno)};
  UniqueFd reportRead(fds[0]);
  UniqueFd reportWrite(fds[1]);

  std::vector<char*> argv;
  argv.reserve(args.size() + 2);
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  // No signal handler of the shell's may run in the child before it resets them (one
  // would write into the shell's own pipes).
  sigset_t all, old;
  sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, &old);
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid == 0) {
    becomeChild(parent, resolved.path.c_str(), argv.data(), writeEnd.get(), reportWrite.get(),
                passed);
  }
  const int forkErrno = errno;
  ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
  if (pid < 0) return {nullptr, osErrorText(forkErrno)};
  writeEnd.reset();
  reportWrite.reset();

  auto child = std::unique_ptr<ChildProcess>(new ChildProcess(pid, std::move(readEnd)));
  int execErrno = 0;
  ssize_t n;
  do {
    n = ::read(reportRead.get(), &execErrno, sizeof execErrno);
  } while (n < 0 && errno == EINTR);
  if (n == static_cast<ssize_t>(sizeof execErrno)) {
    child->wait();
    return {nullptr, osErrorText(execErrno)};
  }
  return {std::move(child), {}};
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
