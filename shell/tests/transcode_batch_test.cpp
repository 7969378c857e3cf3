// run_transcode and cancel_transcode over real folders, with a stand-in encoder: a small
// shell script that logs like ffmpeg, writes what it read from its input and the
// arguments it was given into its last argument and exits with the code it was made with.
// The real ffmpeg runs in the shell's end-to-end test; here the exact moments of a cancel,
// failures and a swapped folder are chosen.
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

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
  std::string hangOn;  // an input's text: that encode sleeps until it is ended
  std::string failOn;  // an input's text: that encode writes, then exits 1
  // Before writing, it moves the clips' proxies folder aside to this name and puts a
  // link to `swapTo` in its place, as a hostile program racing the batch would.
  std::string swapAside;
  std::string swapTo;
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
    script += "prev=; for a; do [ \"$prev\" = -i ] && in=$a; prev=$a; done\n";
    script += "text=$(cat \"$in\") || exit 4\n";
    if (fake.printsDuration)
      script += "printf 'Input #0, mov,mp4\\n  Duration: 00:00:10.00, start: 0.0\\n' >&2\n";
    script += "printf 'frame=1 time=00:00:02.50 bitrate=1\\r' >&2\n";
    if (!fake.hangOn.empty())
      script += "case \"$text\" in *'" + fake.hangOn + "') exec sleep 30 2>/dev/null;; esac\n";
    if (!fake.swapAside.empty()) {
      const std::string proxies = "'" + (clips / "proxies").string() + "'";
      script += "if [ ! -L " + proxies + " ]; then mv " + proxies + " '" +
                (clips / fake.swapAside).string() + "' && ln -s '" + fake.swapTo + "' " + proxies +
                " || exit 5; fi\n";
    }
    script += "sleep 0.05 2>/dev/null\nprintf 'frame=2 time=00:00:12.00 bitrate=1\\r' >&2\n";
    script += "{ printf '%s\\n' \"$text\"; printf '%s\\n' \"$@\"; } > \"$out\" || exit 3\n";
    if (!fake.failOn.empty()) script += "case \"$text\" in *'" + fake.failOn + "') exit 1;; esac\n";
    script += "exit " + std::to_string(fake.exitCode) + "\n";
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

// The answer run_transcode gives; `problems` as {name, reason} pairs.
Json summary(unsigned done, unsigned skipped, unsigned errors,
             const std::vector<std::pair<std::string, std::string>>& problems = {}) {
  Json list = Json::array();
  for (const auto& [name, reason] : problems) list.push_back({{"name", name}, {"reason", reason}});
  return {{"done", done}, {"skipped", skipped}, {"errors", errors}, {"problems", list}};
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
  // The summary's keys in their own order: done, skipped, errors, problems.
  EXPECT_EQ(*first.jsonText, R"({"done":2,"skipped":1,"errors":0,"problems":[]})");
  EXPECT_EQ(namesIn(clips / "proxies"), (std::vector<std::string>{"a.mp4", "b.mp4"}));
  // The encoder got exactly the recipe, the original's bytes and its output as passed
  // descriptors, and no shell in between.
  std::string expected = "original b.MOV\n";
  for (const auto& a : encoderArguments("/proc/self/fd/3", "/proc/self/fd/4")) expected += a + "\n";
  EXPECT_EQ(slurp(clips / "proxies/b.mp4"), expected);
  EXPECT_EQ(
      sink.events(),
      (std::vector<Json>{progress(1, 3, "a.mp4", "0:00", 0), progress(1, 3, "a.mp4", "0:02", 0.25),
                         progress(1, 3, "a.mp4", "0:12", 1), progress(2, 3, "b.MOV", "0:00", 0),
                         progress(2, 3, "b.MOV", "0:02", 0.25), progress(2, 3, "b.MOV", "0:12", 1),
                         progress(3, 3, "b.mp4", "", 1)}));

  const Outcome again = run(clips);
  ASSERT_TRUE(again.ok) << again.error;
  EXPECT_EQ(again.value, summary(0, 3, 0));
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
  EXPECT_EQ(out.value, summary(0, 0, 0));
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
  EXPECT_EQ(out.value, summary(2, 0, 0));
  for (const auto& e : sink.events()) EXPECT_LE(e["index"].get<int>(), 3) << e.dump();
  EXPECT_EQ(sink.events().back(), progress(3, 5, "3.mp4", "0:02", 0.25));
  EXPECT_EQ(namesIn(clips / "proxies"), (std::vector<std::string>{"1.mp4", "2.mp4"}));
  EXPECT_TRUE(children().empty());

  // The next batch starts afresh and finishes the rest.
  makeService(encoder({}).string());
  const Outcome rest = run(clips);
  EXPECT_EQ(rest.value, summary(3, 2, 0));
}

TEST_F(TranscodeBatch, ShutdownMidEncodeEndsAndReapsTheEncoder) {
  addClips({"1.mp4", "2.mp4"});
  makeService(encoder({.hangOn = "1.mp4"}).string());
  auto batch = std::async(std::launch::async, [this] { return run(clips); });
  sink.waitFor([](const Json& e) { return e["elapsed"] == "0:02"; });

  service->shutdown();
  // Once shutdown returns, the encoder has been ended and reaped.
  EXPECT_TRUE(children().empty());
  EXPECT_EQ(batch.get().value, summary(0, 0, 0));
  EXPECT_TRUE(namesIn(clips / "proxies").empty());
  EXPECT_EQ(run(clips).error, "the shell is stopping");
}

TEST_F(TranscodeBatch, AFailingEncoderCountsAnErrorAndLeavesNoPartialProxy) {
  addClips({"a.mp4", "b.mov"});
  // It writes its output, then fails: what it wrote must not stay.
  makeService(encoder({.printsDuration = false, .exitCode = 1}).string());
  const Outcome out = run(clips);
  ASSERT_TRUE(out.ok) << out.error;
  EXPECT_EQ(out.value, summary(0, 0, 2,
                               {{"a.mp4", "the encoder failed with exit code 1"},
                                {"b.mov", "the encoder failed with exit code 1"}}));
  EXPECT_TRUE(namesIn(clips / "proxies").empty());
  // Without a duration the position still moves, at pct 0.
  EXPECT_EQ(sink.events()[1], progress(1, 2, "a.mp4", "0:02", 0));
  EXPECT_EQ(sink.events()[2], progress(1, 2, "a.mp4", "0:12", 0));
  EXPECT_EQ(slurp(clips / "a.mp4"), "original a.mp4");
}

TEST_F(TranscodeBatch, EntriesThatAreNotPlainFilesCostOneInputEachAndTheBatchGoesOn) {
  // What the folder's links point at, outside the authorised folder.
  const fs::path outside = tmp.path() / "Elsewhere";
  fs::create_directories(outside);
  spit(outside / "secret.mp4", "original secret");
  // With ".mp4" a 255-byte name, the longest a file may have: its ".part" name may not.
  const std::string longName = std::string(251, 'L') + ".mp4";
  const std::string latin1 = "r\xe9\x63if.mp4";
  addClips({"g.mp4"});
  spit(clips / longName, "original long");
  spit(clips / latin1, "original latin1");
  fs::create_symlink(outside / "secret.mp4", clips / "a-link.mp4");
  fs::create_symlink(clips / "g.mp4", clips / "b-inner-link.mp4");
  ASSERT_EQ(::mkfifo((clips / "c-pipe.mp4").c_str(), 0644), 0);
  fs::create_directories(clips / "d-folder.mov");
  makeService(encoder({}).string());

  auto batch = std::async(std::launch::async, [this] { return run(clips); });
  if (batch.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
    // Let a batch stuck on the pipe go, so the test ends and says so.
    for (int i = 0; i < 50; ++i) {
      if (UniqueFd(::open((clips / "c-pipe.mp4").c_str(), O_WRONLY | O_NONBLOCK)).valid()) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    FAIL() << "the batch is held up by the named pipe";
  }
  const Outcome out = batch.get();
  ASSERT_TRUE(out.ok) << out.error;
  const std::string link = "a link, not a file in this folder";
  EXPECT_EQ(out.value, summary(2, 4, 1,
                               {{"a-link.mp4", link},
                                {"b-inner-link.mp4", link},
                                {"c-pipe.mp4", "not a regular file"},
                                {"d-folder.mov", "not a regular file"},
                                {"r\uFFFDcif.mp4", "invalid source path"}}));
  EXPECT_EQ(namesIn(clips / "proxies"),
            (std::vector<std::string>{std::string(251, 'L') + ".mp4", "g.mp4"}));
  EXPECT_EQ(slurp(clips / "proxies" / longName).substr(0, 14), "original long\n");
  EXPECT_EQ(slurp(clips / "proxies/g.mp4").substr(0, 15), "original g.mp4\n");
  EXPECT_EQ(namesIn(outside), std::vector<std::string>{"secret.mp4"});
  // Each refused input shows as one finished step, so the bar still reaches the end.
  const auto events = sink.events();
  for (const auto& [index, name] : std::vector<std::pair<unsigned, std::string>>{
           {2, "a-link.mp4"}, {4, "c-pipe.mp4"}, {5, "d-folder.mov"}, {7, "unknown"}}) {
    EXPECT_NE(std::find(events.begin(), events.end(), progress(index, 7, name, "", 1)),
              events.end())
        << name;
  }
  EXPECT_TRUE(children().empty());
}

TEST_F(TranscodeBatch, AProxiesFolderSwappedForALinkMidBatchGetsNothingOutside) {
  const fs::path outside = tmp.path() / "Elsewhere";
  fs::create_directories(outside);
  addClips({"a.mp4", "b.mp4"});
  // During the first encode the proxies folder is moved aside and a link to the outside
  // folder takes its name; the second encode fails after writing.
  makeService(
      encoder({.failOn = "b.mp4", .swapAside = "moved", .swapTo = outside.string()}).string());
  const Outcome out = run(clips);
  ASSERT_TRUE(out.ok) << out.error;
  EXPECT_EQ(out.value, summary(1, 0, 1, {{"b.mp4", "the encoder failed with exit code 1"}}));
  EXPECT_TRUE(namesIn(outside).empty());
  // Everything happened in the folder the batch had opened, wherever it now is, and the
  // failed encode's output was removed from there.
  EXPECT_EQ(namesIn(clips / "moved"), std::vector<std::string>{"a.mp4"});
  EXPECT_EQ(slurp(clips / "moved/a.mp4").substr(0, 15), "original a.mp4\n");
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
