#include "hosts/invoke_host.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>

namespace velmora {

namespace {

std::string dumpLine(const Json& value) {
  // Paths from the file system may hold bytes that are not UTF-8; never throw on them.
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::mutex stderrMutex;

void printErr(const std::string& line) {
  std::lock_guard lock(stderrMutex);
  std::fprintf(stderr, "%s\n", line.c_str());
  std::fflush(stderr);
}

// The stop signals reach the host through a pipe: the handler may only write to it.
std::atomic<int> gSignalWrite{-1};
std::atomic<int> gCaught{0};

extern "C" void onStopSignal(int sig) {
  const int saved = errno;
  int none = 0;
  if (!gCaught.compare_exchange_strong(none, sig)) {
    // Asked twice: leave now, ended by that signal.
    ::signal(sig, SIG_DFL);
    ::raise(sig);
  }
  const unsigned char byte = static_cast<unsigned char>(sig);
  (void)!::write(gSignalWrite.load(), &byte, 1);
  errno = saved;
}

constexpr int kStopSignals[] = {SIGTERM, SIGINT};

// While it lives, SIGTERM and SIGINT call `stop` on a thread of its own instead of ending
// the process outright, which would leave the command's children and half-written files
// behind.
class StopOnSignal {
 public:
  explicit StopOnSignal(const std::function<void()>& stop) {
    int fds[2];
    if (!stop || ::pipe2(fds, O_CLOEXEC) != 0) return;
    read_ = fds[0];
    write_ = fds[1];
    gCaught.store(0);
    gSignalWrite.store(write_);
    watcher_ = std::thread([this, stop] {
      for (;;) {
        unsigned char byte = 0;
        const ssize_t n = ::read(read_, &byte, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0 || byte == 0) return;
        if (!stopped_) stop();
        stopped_ = true;
      }
    });
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (size_t i = 0; i < std::size(kStopSignals); ++i)
      ::sigaction(kStopSignals[i], &action, &old_[i]);
  }
  ~StopOnSignal() {
    if (!watcher_.joinable()) return;
    for (size_t i = 0; i < std::size(kStopSignals); ++i)
      ::sigaction(kStopSignals[i], &old_[i], nullptr);
    const unsigned char done = 0;
    (void)!::write(write_, &done, 1);
    watcher_.join();
    gSignalWrite.store(-1);
    ::close(read_);
    ::close(write_);
  }
  StopOnSignal(const StopOnSignal&) = delete;
  StopOnSignal& operator=(const StopOnSignal&) = delete;

  // The signal that came, or 0 (always, when no stop was asked for).
  int caught() const { return watcher_.joinable() ? gCaught.load() : 0; }

 private:
  int read_ = -1;
  int write_ = -1;
  bool stopped_ = false;  // the watcher's own
  std::thread watcher_;
  struct sigaction old_[std::size(kStopSignals)]{};
};

}  // namespace

int runInvokeHost(const std::string& name, const std::optional<std::string>& jsonArgs,
                  const CommandTable& table, EventSink& events, const std::function<void()>& stop) {
  Json args = nullptr;
  if (jsonArgs) {
    try {
      args = Json::parse(*jsonArgs);
    } catch (const Json::parse_error& e) {
      // The reader's own message quotes the text it last read, which may be a secret
      // (secret_store's value, fetch_tide_events' apiKey); the position is enough.
      printErr("invalid JSON arguments for " + name + ": syntax error at byte " +
               std::to_string(e.byte));
      return 1;
    }
  }
  CommandContext context{events};
  Outcome outcome;
  int stoppedBy = 0;
  {
    StopOnSignal stopper(stop);
    outcome = table.dispatch(name, args, context);
    stoppedBy = stopper.caught();
  }
  if (stoppedBy != 0) return 128 + stoppedBy;
  if (!outcome.ok) {
    printErr(outcome.error);
    return 1;
  }
  std::printf("%s\n", outcome.dump().c_str());
  std::fflush(stdout);
  return 0;
}

void StderrEventSink::emit(const std::string& event, const Json& payload) {
  printErr(dumpLine({{"event", event}, {"payload", payload}}));
}

void StderrEventSink::sendOnChannel(long long channelId, const Json& message) {
  printErr(dumpLine({{"channel", channelId}, {"message", message}}));
}

}  // namespace velmora
