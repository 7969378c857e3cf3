// run_transcode and cancel_transcode over real folders, with a stand-in encoder: a small
// shell script that logs like ffmpeg, writes the arguments it was given into its last
// argument and exits with the code it was made with. The real ffmpeg runs in the shell's
// end-to-end test; here the exact moments of a cancel and failures are chosen.
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>

#include <gtest/gtest.h>

#include "core/command.h"
#include "core/fd.h"
#include "files/scope.h"
#include "transcode/transcode_plan.h"
#include "transcode/transcode_service.h"

#include "test_support.h"

namespace fs = std::filesystem;
using namespace velmora;
using namespace velmora::testing_support;

namespace {

// Every event, in order; a test may wait for one.
class RecordingSink final : public EventSink {
 public:
  void emit(const std::string& event, const Json& payload) override {
    {
      std::lock_guard lock(mutex_);
      if (event == "transcode:progress") events_.push_back(payload);
    }
    changed_.notify_all();
  }
  void sendOnChannel(long long, const Json&) override {}
  std::vector<Json> events() {
    std::lock_guard lock(mutex_);
    return events_;
  }
  void waitFor(const std::function<bool(const Json&)>& match) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return std::any_of(events_.begin(), events_.end(), match); });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Json> events_;
};

struct FakeEncoder {
  bool printsDuration = true;
  int exitCode = 0;
  std::string hangOn;  // an input name: that encode sleeps until it is ended
};

// The processes this test process has started and not reaped.
std::vector<std::string> children() {
  std::vector<std::string> out;
  for (const auto& task : fs::directory_iterator("/proc/self/task")) {
    std::istringstream in(slurp(task.path() / "children"));
    for (std::string pid; in >> pid;) out.push_back(pid);
  }
  return out;
}

std::vector<std::string> namesIn(const fs::path& folder) {
  std::vector<std::string> out;
  if (!fs::exists(folder)) return out;
  for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

class TranscodeBatch : public ::testing::Test {
 protected:
  void SetUp() override {
    clips = tmp.path() / "Clips";
    fs::create_directories(clips);
    scope.addRoot(clips.string());
  }

  fs::path encoder(const FakeEncoder& fake) {
    std::string script = "#!/bin/sh\nfor out; do :; done\n";
    if (fake.printsDuration)
      script += "printf 'Input #0, mov,mp4\\n  Duration: 00:00:10.00, start: 0.0\\n' >&2\n";
    script += "printf 'frame=1 time=00:00:02.50 bitrate=1\\r' >&2\n";
    if (!fake.hangOn.empty()) {
      script += "case \"$*\" in *'/" + fake.hangOn + " '*) exec sleep 30 2>/dev/null;; esac\n";
    }
    script += "sleep 0.05 2>/dev/null\nprintf 'frame=2 time=00:00:12.00 bitrate=1\\r' >&2\n";
    script +=
        "printf '%s\\n' \"$@\" > \"$out\" || exit 3\nexit " + std::to_string(fake.exitCode) + "\n";
    const fs::path path = tmp.path() / "fake-ffmpeg";
    spit(path, script);
    ::chmod(path.c_str(), 0755);
    return path;
  }

  void makeService(const std::string& encoderPath) {
    service = std::make_unique<TranscodeService>(scope, encoderPath);
    table = CommandTable();
    service->registerCommands(table);
  }

  Outcome run(const fs::path& folder) {
    CommandContext context{sink};
    Outcome out = table.dispatch("run_transcode", {{"folder", folder.string()}}, context);
    if (out.jsonText) out.value = Json::parse(*out.jsonText);
    return out;
  }
  Outcome cancel() {
    NullSink none;
    CommandContext context{none};
    return table.dispatch("cancel_transcode", Json::object(), context);
  }

  void addClips(std::initializer_list<const char*> names) {
    for (const char* name : names) spit(clips / name, std::string("original ") + name);
  }

  TempDir tmp;
  fs::path clips;
  FolderScope scope;
  RecordingSink sink;
  std::unique_ptr<TranscodeService> service;
  CommandTable table;
};

Json progress(unsigned index, unsigned total, const std::string& name, const std::string& elapsed,
              double pct) {
  return progressPayload(index, total, name, elapsed, pct);
}

TEST_F(TranscodeBatch, WritesOneProxyPerStemThenSkipsThemAll) {
  addClips({"b.mp4", "a.mp4", "b.MOV", "notes.txt", "c.webm"});
  const auto original = clips / "b.MOV";
  const struct stat before = [&] {
    struct stat st {};
    ::stat(original.c_str(), &st);
    return st;
  }();
  makeService(encoder({}).string());

  const Outcome first = run(clips);
  ASSERT_TRUE(first.ok) << first.error;
  // The summary's keys in their own order: done, skipped, errors.
  EXPECT_EQ(*first.jsonText, R"({"done":2,"skipped":1,"errors":0})");
  EXPECT_EQ(namesIn(clips / "proxies"), (std::vector<std::string>{"a.mp4", "b.mp4"}));
  // The encoder got exactly the recipe, the temporary name as its output, and no shell
  // in between.
  std::string expected;
  for (const auto& a :
       encoderArguments((clips / "b.MOV").string(), (clips / "proxies/b.mp4.part").string())) {
    expected += a + "\n";
  }
  EXPECT_EQ(slurp(clips / "proxies/b.mp4"), expected);
  EXPECT_EQ(
      sink.events(),
      (std::vector<Json>{progress(1, 3, "a.mp4", "0:00", 0), progress(1, 3, "a.mp4", "0:02", 0.25),
                         progress(1, 3, "a.mp4", "0:12", 1), progress(2, 3, "b.MOV", "0:00", 0),
                         progress(2, 3, "b.MOV", "0:02", 0.25), progress(2, 3, "b.MOV", "0:12", 1),
                         progress(3, 3, "b.mp4", "", 1)}));

  const Outcome again = run(clips);
  ASSERT_TRUE(again.ok) << again.error;
  EXPECT_EQ(again.value, (Json{{"done", 0}, {"skipped", 3}, {"errors", 0}}));
  const auto events = sink.events();
  EXPECT_EQ(std::vector<Json>(events.end() - 3, events.end()),
            (std::vector<Json>{progress(1, 3, "a.mp4", "", 1), progress(2, 3, "b.MOV", "", 1),
                               progress(3, 3, "b.mp4", "", 1)}));

  // The originals are read, never written.
  struct stat after {};
  ::stat(original.c_str(), &after);
  EXPECT_EQ(slurp(original), "original b.MOV");
  EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
}

TEST_F(TranscodeBatch, AFolderWithNothingToEncodeAnswersZerosAndMakesNoProxiesFolder) {
  addClips({"c.webm", "notes.txt"});
  makeService(encoder({}).string());
  const Outcome out = run(clips);
  ASSERT_TRUE(out.ok) << out.error;
  EXPECT_EQ(out.value, (Json{{"done", 0}, {"skipped", 0}, {"errors", 0}}));
  EXPECT_FALSE(fs::exists(clips / "proxies"));
  EXPECT_TRUE(sink.events().empty());
}

TEST_F(TranscodeBatch, CancelDuringTheThirdOfFiveKeepsTheFirstTwoAndLeavesNothingRunning) {
  addClips({"1.mp4", "2.mp4", "3.mp4", "4.mp4", "5.mp4"});
  makeService(encoder({.hangOn = "3.mp4"}).string());

  auto batch = std::async(std::launch::async, [this] { return run(clips); });
  sink.waitFor([](const Json& e) { return e["index"] == 3 && e["elapsed"] == "0:02"; });
  // One batch at a time; the refused one changes nothing for the running one.
  const Outcome second = run(clips);
  EXPECT_FALSE(second.ok);
  EXPECT_EQ(second.error, "A proxy batch is already running");
  const Outcome cancelled = cancel();
  ASSERT_TRUE(cancelled.ok);
  EXPECT_TRUE(cancelled.value.is_null());

  const Outcome out = batch.get();
  ASSERT_TRUE(out.ok) << out.error;
  EXPECT_EQ(out.value, (Json{{"done", 2}, {"skipped", 0}, {"errors", 0}}));
  for (const auto& e : sink.events()) EXPECT_LE(e["index"].get<int>(), 3) << e.dump();
  EXPECT_EQ(sink.events().back(), progress(3, 5, "3.mp4", "0:02", 0.25));
  EXPECT_EQ(namesIn(clips / "proxies"), (std::vector<std::string>{"1.mp4", "2.mp4"}));
  EXPECT_TRUE(children().empty());

  // The next batch starts afresh and finishes the rest.
  makeService(encoder({}).string());
  const Outcome rest = run(clips);
  EXPECT_EQ(rest.value, (Json{{"done", 3}, {"skipped", 2}, {"errors", 0}}));
}

TEST_F(TranscodeBatch, ShutdownMidEncodeEndsAndReapsTheEncoder) {
  addClips({"1.mp4", "2.mp4"});
  makeService(encoder({.hangOn = "1.mp4"}).string());
  auto batch = std::async(std::launch::async, [this] { return run(clips); });
  sink.waitFor([](const Json& e) { return e["elapsed"] == "0:02"; });

  service->shutdown();
  // Once shutdown returns, the encoder has been ended and reaped.
  EXPECT_TRUE(children().empty());
  EXPECT_EQ(batch.get().value, (Json{{"done", 0}, {"skipped", 0}, {"errors", 0}}));
  EXPECT_TRUE(namesIn(clips / "proxies").empty());
  EXPECT_EQ(run(clips).error, "the shell is stopping");
}

TEST_F(TranscodeBatch, AFailingEncoderCountsAnErrorAndLeavesNoPartialProxy) {
  addClips({"a.mp4", "b.mov"});
  // It writes its output, then fails: what it wrote must not stay.
  makeService(encoder({.printsDuration = false, .exitCode = 1}).string());
  const Outcome out = run(clips);
  ASSERT_TRUE(out.ok) << out.error;
  EXPECT_EQ(out.value, (Json{{"done", 0}, {"skipped", 0}, {"errors", 2}}));
  EXPECT_TRUE(namesIn(clips / "proxies").empty());
  // Without a duration the position still moves, at pct 0.
  EXPECT_EQ(sink.events()[1], progress(1, 2, "a.mp4", "0:02", 0));
  EXPECT_EQ(sink.events()[2], progress(1, 2, "a.mp4", "0:12", 0));
  EXPECT_EQ(slurp(clips / "a.mp4"), "original a.mp4");
}

TEST_F(TranscodeBatch, BatchLevelFailuresAnswerTheirReason) {
  addClips({"a.mp4"});
  makeService((tmp.path() / "no-such-ffmpeg").string());
  Outcome out = run(clips);
  EXPECT_FALSE(out.ok);
  EXPECT_EQ(out.error, "Could not start the encoder " + (tmp.path() / "no-such-ffmpeg").string() +
                           ": No such file or directory (os error 2)");
  EXPECT_TRUE(namesIn(clips / "proxies").empty());

  makeService(encoder({}).string());
  EXPECT_EQ(run(tmp.path()).error, kOutsideRefusal);
  EXPECT_EQ(run(clips / "a.mp4").error, "Not a directory (os error 20)");
  fs::remove_all(clips / "proxies");
  spit(clips / "proxies", "a file where the folder goes");
  EXPECT_EQ(run(clips).error, "Not a directory (os error 20)");
  EXPECT_TRUE(children().empty());
}

// A proxies folder nothing can be written into: for root only an immutable folder is.
class ReadOnlyFolder {
 public:
  explicit ReadOnlyFolder(const fs::path& path) : path_(path) {
    if (::geteuid() != 0) {
      ok_ = ::chmod(path.c_str(), 0555) == 0;
      return;
    }
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY));
    int flags = 0;
    ok_ = fd.valid() && ::ioctl(fd.get(), FS_IOC_GETFLAGS, &flags) == 0 &&
          (flags |= FS_IMMUTABLE_FL, ::ioctl(fd.get(), FS_IOC_SETFLAGS, &flags) == 0);
  }
  ~ReadOnlyFolder() {
    ::chmod(path_.c_str(), 0755);
    UniqueFd fd(::open(path_.c_str(), O_RDONLY | O_DIRECTORY));
    int flags = 0;
    if (fd.valid() && ::ioctl(fd.get(), FS_IOC_GETFLAGS, &flags) == 0 &&
        (flags & FS_IMMUTABLE_FL)) {
      flags &= ~FS_IMMUTABLE_FL;
      ::ioctl(fd.get(), FS_IOC_SETFLAGS, &flags);
    }
  }
  bool ok() const { return ok_; }

 private:
  fs::path path_;
  bool ok_ = false;
};

TEST_F(TranscodeBatch, AReadOnlyProxiesFolderEndsTheBatchWithTheReasonAndWritesNothing) {
  addClips({"a.mp4", "b.mp4"});
  fs::create_directories(clips / "proxies");
  makeService(encoder({}).string());
  const ReadOnlyFolder locked(clips / "proxies");
  if (!locked.ok()) GTEST_SKIP() << "this file system cannot make a folder read-only";
  const Outcome out = run(clips);
  EXPECT_FALSE(out.ok);
  EXPECT_EQ(out.error, ::geteuid() == 0 ? "Operation not permitted (os error 1)"
                                        : "Permission denied (os error 13)");
  EXPECT_TRUE(namesIn(clips / "proxies").empty());
  EXPECT_EQ(slurp(clips / "a.mp4"), "original a.mp4");
  EXPECT_TRUE(children().empty());
}

}  // namespace
