// read_file_range through the command table: the byte window, the checks of offset and
// len before the scope, and files that are not regular never blocking.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <chrono>
#include <future>

#include <gtest/gtest.h>

#include "core/command.h"
#include "core/fd.h"
#include "core/os_error.h"
#include "dialogs/scripted_dialogs.h"
#include "files/scope.h"
#include "links/posix_url_opener.h"
#include "video/video_files.h"

#include "test_support.h"

namespace fs = std::filesystem;
using velmora::Json;
using velmora::Outcome;

using namespace velmora::testing_support;

namespace {

const std::string kPositionText =
    " of read_file_range must be a whole number of bytes from 0 to 9007199254740992";

class VideoRead : public ::testing::Test {
 protected:
  void SetUp() override {
    clips = tmp.path() / "Clips";
    fs::create_directories(clips);
    scope.addRoot(clips.string());
  }
  Outcome read(const fs::path& path, const Json& offset, const Json& len) {
    return dispatchOver(scope, *dialogs, opener, "read_file_range",
                        {{"path", path.string()}, {"offset", offset}, {"len", len}});
  }
  // The answer's bytes as a string, for comparing with what was written.
  static std::string bytes(const Outcome& out) {
    std::string s;
    for (const auto& b : out.value) s += static_cast<char>(b.get<int>());
    return s;
  }

  TempDir tmp;
  fs::path clips;
  velmora::FolderScope scope;
  std::unique_ptr<velmora::platform::Dialogs> dialogs =
      velmora::makeScriptedDialogs(tmp.path() / "no-dialogs.json");
  velmora::PosixUrlOpener opener{"velmora-test-no-such-opener"};
};

TEST_F(VideoRead, AnswersTheWindowOfBytesAsked) {
  std::string content;
  for (int i = 0; i < 3 * 1048576; ++i) content += static_cast<char>((i * 7) & 0xFF);
  const fs::path clip = clips / "GX010128.MP4";
  spit(clip, content);

  struct Case {
    Json offset, len;
    size_t start, count;
  };
  const Case cases[] = {
      {0, 16, 0, 16},
      {4, 20, 4, 20},
      {100, 0, 0, 0},                                   // nothing asked
      {content.size() + 10, 16, 0, 0},                  // past the end
      {content.size(), 16, 0, 0},                       // at the end
      {content.size() - 5, 16, content.size() - 5, 5},  // shorter at the end
      {0, 4000000, 0, 1048576},                         // never more than 1 MiB
      {1, 9007199254740992.0, 1, 1048576},
      {8.0, 2.0, 8, 2},                 // whole numbers written as decimals
      {9007199254740992ULL, 16, 0, 0},  // the largest position the page can name
  };
  for (const Case& c : cases) {
    const Outcome out = read(clip, c.offset, c.len);
    ASSERT_TRUE(out.ok) << out.error << " at " << c.offset << "+" << c.len;
    ASSERT_EQ(out.value.size(), c.count) << c.offset << "+" << c.len;
    EXPECT_EQ(bytes(out), content.substr(c.start, c.count)) << c.offset << "+" << c.len;
  }
  // The answer is the array of numbers the page turns into a byte buffer.
  spit(clips / "small.mov", std::string("\x00\x01\x7f\xff", 4));
  EXPECT_EQ(*read(clips / "small.mov", 0, 10).jsonText, "[0,1,127,255]");
  EXPECT_EQ(*read(clips / "small.mov", 4, 10).jsonText, "[]");
}

TEST_F(VideoRead, OffsetAndLenAreCheckedBeforeTheScope) {
  spit(clips / "a.mp4", "clip");
  const fs::path outside = tmp.path() / "outside.mp4";
  struct Bad {
    Json offset, len;
    const char* which;
  };
  const Bad bad[] = {
      {-1, 16, "offset"},
      {0, -1, "len"},
      {0.5, 16, "offset"},
      {0, 16.25, "len"},
      {9007199254740993ULL, 16, "offset"},
      {0, 1e300, "len"},
      {18446744073709551615ULL, 16, "offset"},
      {-0.5, 16, "offset"},
      {0, 9007199254740994.0, "len"},
      {-3, -4, "offset"},  // offset first
  };
  for (const Bad& b : bad) {
    const std::string want = std::string("argument `") + b.which + "`" + kPositionText;
    // The same answer inside a root and outside every root: the scope is never asked.
    EXPECT_EQ(read(clips / "a.mp4", b.offset, b.len).error, want) << b.offset << "+" << b.len;
    EXPECT_EQ(read(outside, b.offset, b.len).error, want) << b.offset << "+" << b.len;
    EXPECT_EQ(read("relative.mp4", b.offset, b.len).error, want) << b.offset << "+" << b.len;
  }
  EXPECT_EQ(read(clips / "a.mp4", "0", 16).error,
            "argument `offset` of read_file_range must be a number");
  EXPECT_EQ(read(clips / "a.mp4", 0, true).error,
            "argument `len` of read_file_range must be a number");
  EXPECT_EQ(dispatchOver(scope, *dialogs, opener, "read_file_range",
                         {{"path", (clips / "a.mp4").string()}, {"offset", 0}})
                .error,
            "missing argument `len` for read_file_range");
}

TEST_F(VideoRead, PathsOutsideTheRootsAreRefusedWithoutTouchingThem) {
  spit(tmp.path() / "outside.mp4", "secret");
  EXPECT_EQ(read(tmp.path() / "outside.mp4", 0, 16).error, kOutsideRefusal);
  EXPECT_EQ(read(tmp.path() / "outside.mp4", 0, 0).error, kOutsideRefusal);
  EXPECT_EQ(read(clips / ".." / "outside.mp4", 0, 16).error, "Refused: path contains '..'");
  EXPECT_EQ(read("relative.mp4", 0, 16).error, "Refused: path is not absolute");
  fs::create_symlink(tmp.path() / "outside.mp4", clips / "link.mp4");
  EXPECT_EQ(read(clips / "link.mp4", 0, 16).error, kOutsideRefusal);
  // A FIFO outside the roots is refused before anything opens it, which would block.
  ASSERT_EQ(::mkfifo((tmp.path() / "outside-pipe.mp4").c_str(), 0600), 0);
  EXPECT_EQ(read(tmp.path() / "outside-pipe.mp4", 0, 16).error, kOutsideRefusal);
}

TEST_F(VideoRead, OperatingSystemErrorsComeBackAsTheirText) {
  EXPECT_EQ(read(clips / "missing.mp4", 0, 16).error, velmora::osErrorText(ENOENT));
  // Missing files fail to open even when nothing is asked for.
  EXPECT_EQ(read(clips / "missing.mp4", 0, 0).error, velmora::osErrorText(ENOENT));
  EXPECT_EQ(read(clips, 0, 16).error, velmora::osErrorText(EISDIR));
  if (::geteuid() != 0) {
    spit(clips / "locked.mp4", "x");
    ::chmod((clips / "locked.mp4").c_str(), 0);
    EXPECT_EQ(read(clips / "locked.mp4", 0, 16).error, velmora::osErrorText(EACCES));
  }
}

TEST_F(VideoRead, AFifoNamedLikeAClipAnswersAtOnce) {
  const fs::path pipe = clips / "x.mp4";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  auto pending = std::async(std::launch::async, [&] { return read(pipe, 0, 16); });
  if (pending.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
    // Free the blocked reader so the test can end, then fail.
    velmora::UniqueFd writer(::open(pipe.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC));
    ADD_FAILURE() << "read_file_range blocked on a FIFO";
  }
  const Outcome out = pending.get();
  EXPECT_FALSE(out.ok);
  EXPECT_EQ(out.error, velmora::kNotRegularFileText);
  // A device file is no clip either: a copy of /dev/zero where the system lets us make
  // one, and /dev itself reached through a link, which the scope refuses.
  if (::mknod((clips / "zero.mp4").c_str(), S_IFCHR | 0600, ::makedev(1, 5)) == 0) {
    EXPECT_EQ(read(clips / "zero.mp4", 0, 16).error, velmora::kNotRegularFileText);
  }
  fs::create_directory_symlink("/dev", clips / "dev");
  EXPECT_EQ(read(clips / "dev" / "zero", 0, 16).error, kOutsideRefusal);
}

TEST_F(VideoRead, ReadsNearTheEndOfAFileLargerThanFourGigabytes) {
  // Sparse: the file is 5 GB long but takes no disk space.
  const fs::path big = clips / "long.mp4";
  velmora::UniqueFd fd(::open(big.c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0644));
  ASSERT_TRUE(fd.valid());
  constexpr off_t kSize = 5000000000LL;
  ASSERT_EQ(::ftruncate(fd.get(), kSize), 0);
  const std::string tail = "moov-at-the-end!";
  ASSERT_EQ(::pwrite(fd.get(), tail.data(), tail.size(), kSize - 16), 16);
  fd.reset();

  for (const Json& offset : {Json(4999999984LL), Json(5e9 - 16)}) {
    const Outcome out = read(big, offset, 64);
    ASSERT_TRUE(out.ok) << out.error;
    EXPECT_EQ(bytes(out), tail);
  }
  const Outcome zeros = read(big, 4294967296LL, 8);
  EXPECT_EQ(bytes(zeros), std::string(8, '\0'));
}

}  // namespace
