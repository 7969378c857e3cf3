// The encoder's child process: it is given the descriptors it is meant to have and no
// other of the shell's, and it never outlives the thread that started it (in the shell,
// the shell itself).
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <thread>

#include <gtest/gtest.h>

#include "core/fd.h"
#include "transcode/child_process.h"

#include "test_support.h"

using namespace velmora;
using namespace velmora::testing_support;

namespace {

namespace fs = std::filesystem;

TEST(TranscodeChild, GetsThePassedDescriptorsInOrderAndNoOther) {
  TempDir tmp;
  spit(tmp.path() / "in.txt", "the input");
  UniqueFd input(::open((tmp.path() / "in.txt").c_str(), O_RDONLY | O_CLOEXEC));
  UniqueFd output(::open((tmp.path() / "out.txt").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
  // A descriptor some library left without close-on-exec must not reach the child.
  UniqueFd stray(::open((tmp.path() / "in.txt").c_str(), O_RDONLY));
  ASSERT_TRUE(input.valid() && output.valid() && stray.valid());

  // start returns once the program runs, so what it holds is what it was given.
  ChildStart started = ChildProcess::start("sleep", {"30"}, {input.get(), output.get()});
  ASSERT_TRUE(started.child) << started.error;
  const fs::path fds = fs::path("/proc") / std::to_string(started.child->pid()) / "fd";
  std::map<std::string, std::string> held;
  for (const auto& entry : fs::directory_iterator(fds)) {
    held[entry.path().filename().string()] = fs::read_symlink(entry.path()).string();
  }
  started.child->kill();
  started.child->wait();
  EXPECT_EQ(held.size(), 5u);
  EXPECT_EQ(held["0"], "/dev/null");
  EXPECT_EQ(held["1"], "/dev/null");
  EXPECT_EQ(held["2"].rfind("pipe:", 0), 0u) << held["2"];
  EXPECT_EQ(held["3"], (tmp.path() / "in.txt").string());
  EXPECT_EQ(held["4"], (tmp.path() / "out.txt").string());
}

TEST(TranscodeChild, AProgramThatCannotRunIsAStartErrorWithItsReason) {
  const std::pair<std::string, std::string> cases[] = {
      {"/nonexistent/ffmpeg", "No such file or directory (os error 2)"},
      {"velmora-no-such-encoder", "No such file or directory (os error 2)"},
      {"/dev/null", "Permission denied (os error 13)"},
  };
  for (const auto& [program, reason] : cases) {
    const ChildStart started = ChildProcess::start(program, {});
    EXPECT_FALSE(started.child) << program;
    EXPECT_EQ(started.error, reason) << program;
  }
}

TEST(TranscodeChild, EndsWithTheThreadThatStartedIt) {
  pid_t pid = -1;
  // A thread starts a long child and ends without ending it (its handle is let go of, so
  // nothing on this side kills it), as a shell that dies mid-encode would.
  std::thread([&pid] {
    ChildStart started = ChildProcess::start("sleep", {"30"});
    ASSERT_TRUE(started.child) << started.error;
    pid = started.child->pid();
    (void)started.child.release();
  }).join();
  ASSERT_GT(pid, 0);
  int status = 0;
  pid_t got = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while ((got = ::waitpid(pid, &status, WNOHANG)) == 0 &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (got == 0) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    FAIL() << "the child outlived the thread that started it";
  }
  ASSERT_EQ(got, pid);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
}

}  // namespace
