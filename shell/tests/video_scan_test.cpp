// scan_proxy_folder through the command table, over real folders.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <set>

#include <gtest/gtest.h>

#include "core/command.h"
#include "core/fd.h"
#include "dialogs/scripted_dialogs.h"
#include "files/scope.h"
#include "links/posix_url_opener.h"
#include "video/video_files.h"

#include "core/os_error.h"
#include "test_support.h"

namespace fs = std::filesystem;
using velmora::Json;
using velmora::Outcome;

using namespace velmora::testing_support;

namespace {

// Scans a real folder tree whose top, Clips, is the only root, so whatever a test puts beside
// Clips counts as outside.
class VideoScan : public ::testing::Test {
 protected:
  void SetUp() override {
    clips = tmp.path() / "Clips";
    fs::create_directories(clips);
    scope.addRoot(clips.string());
  }
  Outcome scan(const fs::path& folder) {
    return dispatchOver(scope, *dialogs, opener, "scan_proxy_folder",
                        {{"folder", folder.string()}});
  }
  // relPath → entry
  std::map<std::string, Json> byRelPath(const Outcome& out) {
    // Two entries with the same relPath would merge here, so a test that cares about duplicates
    // has to check the answer's size as well.
    std::map<std::string, Json> m;
    for (const auto& e : out.value) m[e.at("relPath").get<std::string>()] = e;
    return m;
  }

  TempDir tmp;
  fs::path clips;
  velmora::FolderScope scope;
  // The script file is never written, as no command in these tests opens a dialog.
  std::unique_ptr<velmora::platform::Dialogs> dialogs =
      velmora::makeScriptedDialogs(tmp.path() / "no-dialogs.json");
  velmora::PosixUrlOpener opener{"velmora-test-no-such-opener"};
};

TEST(VideoExtensions, AreTheSixAnyCase) {
  // Only what follows the last dot counts, and a name that merely begins with its single dot has
  // no extension. Hence ".mp4" is refused while "..mp4" passes, being the name "." with the
  // extension mp4.
  const std::pair<const char*, bool> cases[] = {
      {"a.mp4", true},      {"A.MP4", true},     {"b.mov", true},   {"c.M4v", true},
      {"d.avi", true},      {"e.mkv", true},     {"f.WebM", true},  {"g.txt", false},
      {"h.mp4.txt", false}, {"i.txt.mp4", true}, {".mp4", false},   {"mp4", false},
      {"j.", false},        {"k.mp", false},     {"l.mp44", false}, {"..mp4", true},
      {"m.webmx", false},   {"", false},
  };
  for (const auto& [name, want] : cases) EXPECT_EQ(velmora::hasVideoExtension(name), want) << name;
}

TEST_F(VideoScan, FindsVideoFilesByExtensionAndSkipsLinksAndCompanions) {
  spit(clips / "GX010128.MP4", "upper");
  spit(clips / "b.mov", "mov");
  spit(clips / "c.webm", "webm");
  spit(clips / "notes.txt", "not a video");
  spit(clips / ".mp4", "no extension");
  spit(tmp.path() / "elsewhere.mp4", "outside");
  // Links are skipped wherever they lead, out of the root or to a clip inside it.
  fs::create_symlink(tmp.path() / "elsewhere.mp4", clips / "link.mp4");
  fs::create_symlink(clips / "b.mov", clips / "inside-link.mov");
  fs::create_directories(clips / "x");
  spit(clips / "x" / "d.mkv", "mkv in x");
  // Following this link would list x/d.mkv a second time as linked-folder/d.mkv.
  fs::create_directory_symlink(clips / "x", clips / "linked-folder");
  // A Mac's resource fork beside its clip, and a name the page could not address.
  spit(clips / "._GX01.MP4", "resource fork");
  // A lone 0xE9 byte is not valid UTF-8 and cannot go into JSON text. A folder with such a name
  // takes everything below it out of the answer too, since its name is part of each path.
  spit(clips / "caf\xE9.mp4", "latin-1 name");
  fs::create_directories(clips / "bad\xFF");
  spit(clips / "bad\xFF" / "e.mp4", "below a latin-1 folder");
  // A FIFO named like a clip is not a regular file: skipped, never opened.
  ASSERT_EQ(::mkfifo((clips / "pipe.mp4").c_str(), 0600), 0);

  const Outcome out = scan(clips);
  ASSERT_TRUE(out.ok) << out.error;
  // Counted before the entries go into a map, which would hide a clip listed twice.
  ASSERT_EQ(out.value.size(), 4u) << out.value.dump();
  const auto entries = byRelPath(out);
  std::set<std::string> rel;
  for (const auto& [k, v] : entries) rel.insert(k);
  EXPECT_EQ(rel, (std::set<std::string>{"GX010128.MP4", "b.mov", "c.webm", "x/d.mkv"}));

  const Json& mkv = entries.at("x/d.mkv");
  EXPECT_EQ(mkv.at("name"), "d.mkv");
  EXPECT_EQ(mkv.at("path"), (clips / "x" / "d.mkv").string());
  // The content "mkv in x" is 8 bytes long.
  EXPECT_EQ(mkv.at("size"), 8);
  // Keys in the order the page's tests read them.
  EXPECT_EQ(out.jsonText->substr(0, 13), "[{\"modified\":");
  const std::string& text = *out.jsonText;
  const size_t m = text.find("\"modified\""), n = text.find("\"name\""), p = text.find("\"path\""),
               r = text.find("\"relPath\""), s = text.find("\"size\"");
  EXPECT_TRUE(m < n && n < p && p < r && r < s) << text;
}

TEST_F(VideoScan, SizeAndModifiedTimeComeFromTheFile) {
  spit(clips / "a.mp4", std::string(12345, 'v'));
  // utimes takes the access time first and the modification time second. Only the second has
  // microseconds, so reading the wrong one would show.
  const timeval times[2] = {{1700000000, 0}, {1700000000, 987654}};
  ASSERT_EQ(::utimes((clips / "a.mp4").c_str(), times), 0);
  spit(clips / "old.mov", "x");
  // A time before 1970 is negative and is answered as 0.
  const timeval before1970[2] = {{-100, 0}, {-100, 0}};
  ASSERT_EQ(::utimes((clips / "old.mov").c_str(), before1970), 0);

  const auto entries = byRelPath(scan(clips));
  EXPECT_EQ(entries.at("a.mp4").at("size"), 12345);
  // Milliseconds, cut and not rounded: 1700000000 s and 987654 µs give 1700000000987, where
  // rounding would end in 988.
  EXPECT_EQ(entries.at("a.mp4").at("modified"), 1700000000987LL);
  EXPECT_EQ(entries.at("old.mov").at("modified"), 0);
}

TEST_F(VideoScan, ReadsEightFoldersDownAndNoFurther) {
  fs::path folder = clips;
  // Builds one chain L1/L2/.../L10 with a clip at each level. Those at levels 9 and 10 are there
  // to be left out.
  for (int level = 1; level <= 10; ++level) {
    folder /= "L" + std::to_string(level);
    fs::create_directories(folder);
    spit(folder / ("at-" + std::to_string(level) + ".mp4"), "clip");
  }
  spit(clips / "top.mp4", "clip");
  const auto entries = byRelPath(scan(clips));
  std::set<std::string> names;
  for (const auto& [rel, e] : entries) names.insert(e.at("name"));
  EXPECT_EQ(names, (std::set<std::string>{"top.mp4", "at-1.mp4", "at-2.mp4", "at-3.mp4", "at-4.mp4",
                                          "at-5.mp4", "at-6.mp4", "at-7.mp4", "at-8.mp4"}));
  EXPECT_TRUE(entries.count("L1/L2/L3/L4/L5/L6/L7/L8/at-8.mp4"));

  // Scanning a sub-folder counts levels from there.
  const auto below = byRelPath(scan(clips / "L1" / "L2"));
  // Counted from L2, the folder L10 is eight levels down, so the clip that the first scan left out
  // is now found.
  EXPECT_TRUE(below.count("L3/L4/L5/L6/L7/L8/L9/L10/at-10.mp4"));
  EXPECT_EQ(below.at("L3/L4/L5/L6/L7/L8/L9/L10/at-10.mp4").at("path"),
            (clips / "L1/L2/L3/L4/L5/L6/L7/L8/L9/L10/at-10.mp4").string());
}

TEST_F(VideoScan, UnlistableFoldersAreSkippedSilently) {
  fs::create_directories(clips / "locked");
  spit(clips / "locked" / "hidden.mp4", "x");
  spit(clips / "seen.mp4", "x");
  ASSERT_EQ(::chmod((clips / "locked").c_str(), 0), 0);
  // Root lists every folder, so as root the scan runs in a child that has given that up.
  std::string answer;
  // A user other than root can scan in this process, since mode 0 already keeps such a user out of
  // the locked folder.
  if (::geteuid() != 0) {
    const Outcome out = scan(clips);
    answer = out.ok ? out.value.dump() : out.error;
  } else {
    // The child goes on as another user and has to be able to pass through the temporary folder to
    // reach Clips.
    ASSERT_EQ(::chmod(tmp.path().c_str(), 0755), 0);
    // The child's memory is its own after the fork, so its answer comes back as text through this
    // pipe.
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(fds[0]);
      // The group goes first, because after setuid the process may no longer change it. The child
      // leaves through _exit on each path, so it never returns into the test runner.
      if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
      const Outcome out = velmora::scanProxyFolder(scope, clips.string());
      const std::string text = out.ok ? *out.jsonText : out.error;
      (void)!::write(fds[1], text.data(), text.size());
      ::_exit(0);
    }
    ::close(fds[1]);
    char buf[4096];
    // Reads until end of file, which comes only because the parent closed its own write end above.
    // Reading before waitpid matters too: a child blocked on a full pipe would never exit.
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;)
      answer.append(buf, static_cast<size_t>(n));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  ::chmod((clips / "locked").c_str(), 0755);
  // Parsing without exceptions: if the answer is an error text, the result is not an array and the
  // next check prints that text.
  const Json entries = Json::parse(answer, nullptr, false);
  ASSERT_TRUE(entries.is_array()) << answer;
  ASSERT_EQ(entries.size(), 1u) << answer;
  EXPECT_EQ(entries[0].at("relPath"), "seen.mp4");
}

TEST_F(VideoScan, AFolderThatCannotBeOpenedIsAnErrorWithTheSystemsText) {
  // An empty list would say the folder holds no videos; the page is told why instead.
  spit(clips / "file.mp4", "x");
  const struct {
    fs::path folder;
    int err;
  } cases[] = {
      {clips / "not-yet", ENOENT},  // admitted by the scope (its nearest ancestor is the root)
      {clips / "file.mp4", ENOTDIR},
  };
  // The first folder is missing and the second path is a file. Both pass the scope, so the error
  // is the one from opening the folder.
  for (const auto& c : cases) {
    const Outcome out = scan(c.folder);
    EXPECT_FALSE(out.ok) << c.folder;
    EXPECT_EQ(out.error, velmora::osErrorText(c.err)) << c.folder;
  }
}

TEST_F(VideoScan, RefusedFoldersAnswerTheScopesText) {
  fs::create_directories(tmp.path() / "outside");
  spit(tmp.path() / "outside" / "a.mp4", "x");
  EXPECT_EQ(scan(tmp.path() / "outside").error, kOutsideRefusal);
  EXPECT_EQ(scan(clips / ".." / "outside").error, "Refused: path contains '..'");
  EXPECT_EQ(dispatchOver(scope, *dialogs, opener, "scan_proxy_folder", {{"folder", "Clips"}}).error,
            "Refused: path is not absolute");
  // A link inside the root that leads out of it is outside too.
  fs::create_directory_symlink(tmp.path() / "outside", clips / "out");
  // The link's own path lies inside Clips, so the refusal shows that the scope judges where a path
  // leads and not how it is spelled.
  EXPECT_EQ(scan(clips / "out").error, kOutsideRefusal);
  EXPECT_EQ(dispatchOver(scope, *dialogs, opener, "scan_proxy_folder", {{"folder", 7}}).error,
            "argument `folder` of scan_proxy_folder must be text");
}

TEST_F(VideoScan, AStoppingShellEndsAScan) {
  spit(clips / "a.mp4", "x");
  // The flag is set before the scan starts, so even a tiny folder has to notice it. The answer is
  // an error and not a partial list, which could pass for a complete one.
  const std::atomic<bool> stop{true};
  EXPECT_EQ(velmora::scanProxyFolder(scope, clips.string(), &stop).error,
            velmora::kScanStoppedText);
}

TEST_F(VideoScan, TenThousandFilesInOneAnswer) {
  for (int d = 0; d < 10; ++d) {
    const fs::path sub = clips / ("day-" + std::to_string(d));
    fs::create_directories(sub);
    for (int i = 0; i < 1000; ++i) {
      // Odd numbers become .MP4 and even ones .lrv, which is not a video extension here, so half
      // of the 10 * 1000 files count: 5000.
      const std::string name = "GX" + std::to_string(d * 1000 + i) + (i % 2 ? ".MP4" : ".lrv");
      // The temporary ends with the statement, so descriptors do not pile up over ten thousand
      // files.
      velmora::UniqueFd(::open((sub / name).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644));
    }
  }
  const Outcome out = scan(clips);
  ASSERT_TRUE(out.ok) << out.error;
  EXPECT_EQ(out.value.size(), 5000u);
}

}  // namespace
