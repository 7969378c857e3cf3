// pick_video_folder through the command table with scripted dialog answers.
#include <fstream>

#include <gtest/gtest.h>

#include "core/command.h"
#include "dialogs/scripted_dialogs.h"
#include "files/scope.h"
#include "links/posix_url_opener.h"

#include "test_support.h"

namespace fs = std::filesystem;
using velmora::Json;
using velmora::Outcome;

using namespace velmora::testing_support;

namespace {

// Runs commands over a scope that starts without roots, so access to Originals can only come from
// the scripted dialog.
class VideoPick : public ::testing::Test {
 protected:
  // The scope is loaded from an empty config folder, which is also where the chosen root is later
  // saved.
  void SetUp() override {
    fs::create_directories(tmp.path() / "config");
    fs::create_directories(tmp.path() / "Originals");
    spit(tmp.path() / "Originals" / "GX010128.MP4", "clip");
    scope.load(tmp.path() / "config");
  }
  // The dialogs object is built before this file exists, so a test may write its answers at any
  // point before the command that needs them.
  void script(const Json& answers) { spit(tmp.path() / "script.json", answers.dump()); }
  Outcome call(const std::string& name, const Json& args) {
    return dispatchOver(scope, *dialogs, opener, name, args);
  }
  // If no dialog was logged, the stream fails to open, the loop ends at once and the list is
  // empty.
  std::vector<Json> log() {
    std::vector<Json> lines;
    std::ifstream in(tmp.path() / "script.json.log");
    for (std::string line; std::getline(in, line);) lines.push_back(Json::parse(line));
    return lines;
  }

  TempDir tmp;
  velmora::FolderScope scope;
  std::unique_ptr<velmora::platform::Dialogs> dialogs =
      velmora::makeScriptedDialogs(tmp.path() / "script.json");
  velmora::PosixUrlOpener opener{"velmora-test-no-such-opener"};
};

TEST_F(VideoPick, AChosenFolderJoinsTheScope) {
  const fs::path originals = tmp.path() / "Originals";
  // The same scan succeeds further down, so the pick alone makes the difference.
  EXPECT_EQ(call("scan_proxy_folder", {{"folder", originals.string()}}).error, kOutsideRefusal);

  script(Json::array({{{"path", originals.string()}}}));
  const Outcome picked = call("pick_video_folder", Json::object());
  ASSERT_TRUE(picked.ok) << picked.error;
  EXPECT_EQ(picked.value, originals.string());
  EXPECT_EQ(log(), std::vector<Json>({{{"kind", "pick_folder"},
                                       {"title", "Select video originals folder"},
                                       {"defaultPath", nullptr}}}));
  // The root is saved as soon as it is picked, as a plain JSON array of paths.
  EXPECT_EQ(slurp(tmp.path() / "config" / "allowed-folders.json"),
            Json::array({originals.string()}).dump());

  const Outcome scanned = call("scan_proxy_folder", {{"folder", originals.string()}});
  ASSERT_TRUE(scanned.ok) << scanned.error;
  ASSERT_EQ(scanned.value.size(), 1u);
  // From "clip", offset 1 and length 2 give "li", answered as the numbers 108 and 105. The new
  // root thus opens reading as well as scanning.
  EXPECT_EQ(call("read_file_range",
                 {{"path", (originals / "GX010128.MP4").string()}, {"offset", 1}, {"len", 2}})
                .value,
            Json::array({'l', 'i'}));
}

TEST_F(VideoPick, ACancelAnswersNullAndAddsNoRoot) {
  script(Json::array({{{"cancel", true}}}));
  // Null arguments are accepted like an empty object.
  const Outcome cancelled = call("pick_video_folder", nullptr);
  ASSERT_TRUE(cancelled.ok) << cancelled.error;
  EXPECT_TRUE(cancelled.value.is_null());
  EXPECT_TRUE(scope.roots().empty());
  EXPECT_FALSE(fs::exists(tmp.path() / "config" / "allowed-folders.json"));
  EXPECT_EQ(call("scan_proxy_folder", {{"folder", (tmp.path() / "Originals").string()}}).error,
            kOutsideRefusal);
}

// Each dialog uses up one answer: the first call gets the scripted error, the second finds the
// script empty. Neither may add a root.
TEST_F(VideoPick, ADialogWithoutAnAnswerIsAnError) {
  script(Json::array({{{"error", "portal gone"}}}));
  EXPECT_EQ(call("pick_video_folder", Json::object()).error, "portal gone");
  EXPECT_EQ(call("pick_video_folder", Json::object()).error, "no scripted dialog answer left");
  EXPECT_TRUE(scope.roots().empty());
}

}  // namespace
