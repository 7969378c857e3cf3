// A folder inside the dive folder swapped, again and again, with a link to a folder
// outside it while the file commands run: whatever the timing, no command may read,
// write, list or remove anything outside, nor leave a temporary file there.
#include <fcntl.h>
#include <stdio.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "files/beneath.h"
#include "files/files.h"
#include "files/scope.h"
#include "test_support.h"

namespace fs = std::filesystem;
using namespace velmora;
using namespace velmora::testing_support;

namespace {

std::vector<std::pair<std::string, std::string>> contentsOf(const fs::path& folder) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& e : fs::directory_iterator(folder)) {
    out.emplace_back(e.path().filename(), slurp(e.path()));
  }
  std::sort(out.begin(), out.end());
  return out;
}

class SwapRace : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override { velmora::testing::useComponentWalk(GetParam()); }
  void TearDown() override { velmora::testing::useComponentWalk(false); }
};

TEST_P(SwapRace, NoCommandEverReachesOutsideTheRoot) {
  TempDir tmp;
  const fs::path dives = tmp.path() / "Dives", outside = tmp.path() / "outside";
  const fs::path sub = dives / "sub", swap = dives / "swap";
  fs::create_directories(sub);
  fs::create_directories(outside);
  spit(sub / "note.md", "inside");
  spit(outside / "note.md", "OUTSIDE");
  spit(outside / "victim.md", "must survive");
  fs::create_directory_symlink(outside, swap);
  const auto outsideBefore = contentsOf(outside);

  FolderScope scope;
  scope.addRoot(dives.string());

  std::atomic<bool> stop{false};
  std::atomic<long> swaps{0};
  std::thread swapper([&] {
    while (!stop.load()) {
      if (::renameat2(AT_FDCWD, sub.c_str(), AT_FDCWD, swap.c_str(), RENAME_EXCHANGE) == 0) ++swaps;
    }
  });

  long succeeded = 0, failed = 0, outsideReads = 0, outsideListed = 0;
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
  for (int i = 0; std::chrono::steady_clock::now() < until; ++i) {
    const std::string s = sub.string();
    const Outcome read = readTextFile(scope, s + "/note.md");
    if (read.ok && read.value == "OUTSIDE") ++outsideReads;
    const Outcome outcomes[] = {
        read,
        writeTextFile(scope, s + "/new-" + std::to_string(i) + ".md", "x"),
        writeTextFile(scope, s + "/victim.md", "inside victim"),
        removeFile(scope, s + "/victim.md"),
        listMdFiles(scope, s),
    };
    const Outcome& list = outcomes[4];
    if (list.ok) {
      for (const auto& e : Json::parse(*list.jsonText)) outsideListed += e.at("content") == "OUTSIDE";
    }
    for (const auto& o : outcomes) (o.ok ? succeeded : failed)++;
  }
  stop = true;
  swapper.join();

  EXPECT_EQ(outsideReads, 0);
  EXPECT_EQ(outsideListed, 0);
  EXPECT_EQ(contentsOf(outside), outsideBefore) << "written, removed or left behind outside";
  // The race really ran: the folder moved, and commands both went through and were stopped.
  EXPECT_GT(swaps.load(), 100);
  EXPECT_GT(succeeded, 0);
  EXPECT_GT(failed, 0);
  // Nothing half-written is left inside either.
  const fs::path real = fs::is_symlink(sub) ? swap : sub;
  for (const auto& e : fs::directory_iterator(real)) {
    EXPECT_FALSE(isOurTemporaryName(e.path().filename().string())) << e.path();
  }
}

INSTANTIATE_TEST_SUITE_P(Openat2AndWalk, SwapRace, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "ComponentWalk" : "Openat2"; });

}  // namespace
