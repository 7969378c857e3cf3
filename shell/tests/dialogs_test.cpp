// pick_folder, save_file_dialog and open_url through the command table, with the scripted
// dialogs and a stand-in xdg-open on PATH that records how it was started.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "core/command.h"
#include "links/posix_url_opener.h"
#include "files/scope.h"
#include "dialogs/scripted_dialogs.h"

#include "test_support.h"

namespace fs = std::filesystem;
using velmora::Json;
using velmora::Outcome;

using namespace velmora::testing_support;

namespace {

// Reads one JSON value per line. A log that does not exist gives an empty vector, because the
// first getline fails, so a test sees a wrong size.
std::vector<Json> logLines(const fs::path& log) {
  std::vector<Json> lines;
  std::ifstream in(log);
  for (std::string line; std::getline(in, line);) lines.push_back(Json::parse(line));
  return lines;
}

class DialogCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "velmora-dlg-XXXXXX").string();
    // mkdtemp fills in the X's in the string itself, so it needs a writable buffer. canonical
    // resolves symlinks in the temp path, which matters because the tests compare paths as exact
    // text.
    dir = fs::canonical(::mkdtemp(tmpl.data()));
    fs::create_directories(dir / "config");
    fs::create_directories(dir / "Dives");
    fs::create_directories(dir / "Exports");
    // The config directory was only just created, so whatever store() returns later was written
    // during the test.
    scope.load(dir / "config");
  }
  void TearDown() override { fs::remove_all(dir); }

  // The tests call this after building the dialogs, so the answers are read when a dialog is asked
  // for and not at construction.
  void script(const Json& answers) { spit(dir / "script.json", answers.dump()); }
  Outcome call(const std::string& name, const Json& args) {
    return dispatchOver(scope, *dialogs, opener, name, args);
  }
  std::string store() { return slurp(dir / "config" / "allowed-folders.json"); }

  fs::path dir;
  velmora::FolderScope scope;
  // Member initialisers run before SetUp, while `dir` is still empty, so this can only be a
  // placeholder path. Tests that open dialogs replace the object.
  std::unique_ptr<velmora::platform::Dialogs> dialogs =
      velmora::makeScriptedDialogs(fs::temp_directory_path() / "unused");
  velmora::PosixUrlOpener opener;
};

TEST_F(DialogCommands, PickFolderAuthorisesAndPersistsTheChoice) {
  dialogs = velmora::makeScriptedDialogs(dir / "script.json");
  const std::string dives = (dir / "Dives").string();
  // Four answers for the five calls below: a choice, a cancel, the same choice, an error, and then
  // nothing left.
  script({{{"path", dives}}, {{"cancel", true}}, {{"path", dives}}, {{"error", "portal gone"}}});

  const Json args = {{"title", "Select dive vault folder"}, {"defaultPath", "/old/vault"}};
  EXPECT_EQ(call("pick_folder", args).value, dives);
  // 1.md is never created: authorising the folder also covers a path in it that does not exist
  // yet.
  EXPECT_TRUE(scope.authorize(dives + "/1.md").ok());
  EXPECT_EQ(Json::parse(store()), Json({dives}));

  // cancel: null, and nothing changes
  const Outcome cancelled = call("pick_folder", {{"title", "Select dive vault folder"}});
  // A cancel counts as success with a null value, which keeps it apart from the scripted error
  // further down.
  EXPECT_TRUE(cancelled.ok);
  EXPECT_TRUE(cancelled.value.is_null());

  // The same folder again: the store is not rewritten.
  const auto before = fs::last_write_time(dir / "config" / "allowed-folders.json");
  // The marker is a tripwire: a rewrite would replace it with the real folder list, so finding it
  // intact after the call shows that nothing was written.
  spit(dir / "config" / "allowed-folders.json", "[\"marker\"]");
  // With the old time put back, the modification time does not give away that the contents were
  // swapped.
  fs::last_write_time(dir / "config" / "allowed-folders.json", before);
  EXPECT_EQ(call("pick_folder", args).value, dives);
  EXPECT_EQ(store(), "[\"marker\"]");

  // A scripted error becomes the command's error word for word; the next call finds the script
  // empty and gets a different one.
  EXPECT_EQ(call("pick_folder", args).error, "portal gone");
  EXPECT_EQ(call("pick_folder", args).error, "no scripted dialog answer left");

  const auto log = logLines(dir / "script.json.log");
  // Each call is logged, including the cancelled one, the failed one and the one that found no
  // answer.
  ASSERT_EQ(log.size(), 5u);
  EXPECT_EQ(log[0], Json({{"kind", "pick_folder"},
                          {"title", "Select dive vault folder"},
                          {"defaultPath", "/old/vault"}}));
  // The second call passed no defaultPath, which is logged as null.
  EXPECT_TRUE(log[1]["defaultPath"].is_null());
  // Answers are removed from the script file as they are used, so an empty array remains.
  EXPECT_EQ(slurp(dir / "script.json"), "[]");
}

// Choosing a file authorises its parent folder, so the store ends up with Exports and not with
// dive-12.md.
TEST_F(DialogCommands, SaveDialogAuthorisesTheChosenFilesFolder) {
  dialogs = velmora::makeScriptedDialogs(dir / "script.json");
  const fs::path target = dir / "Exports" / "dive-12.md";
  script({{{"path", target.string()}}, {{"cancel", true}}, {{"confirm", true}}});

  const Outcome out =
      call("save_file_dialog", {{"title", "Share dive"}, {"defaultName", "dive-12.md"}});
  EXPECT_EQ(out.value, target.string());
  EXPECT_FALSE(fs::exists(target));  // only chosen, not created
  // Exports was never picked as a folder, so this write depends on the authorisation that the save
  // dialog just gave.
  EXPECT_TRUE(call("write_text_file", {{"path", target.string()}, {"content", "shared"}}).ok);
  EXPECT_EQ(slurp(target), "shared");
  EXPECT_EQ(Json::parse(store()), Json({(dir / "Exports").string()}));

  EXPECT_TRUE(call("save_file_dialog", {{"title", "t"}, {"defaultName", "n"}}).value.is_null());
  // An answer meant for a message box does not pass as a file choice.
  EXPECT_FALSE(call("save_file_dialog", {{"title", "t"}, {"defaultName", "n"}}).ok);
  EXPECT_EQ(logLines(dir / "script.json.log")[0],
            Json({{"kind", "save_file"}, {"title", "Share dive"}, {"defaultName", "dive-12.md"}}));
}

// Calls confirm on the dialogs directly, without the command table.
TEST_F(DialogCommands, ScriptedConfirmAnswersInOrder) {
  auto confirmDialogs = velmora::makeScriptedDialogs(dir / "script.json");
  script({{{"confirm", true}},
          {{"confirm", false}},
          {{"cancel", true}},
          {{"error", "gone"}},
          {{"path", "/x"}}});
  // Each ask() uses up one answer, so the order and number of the calls below must match the
  // script.
  const auto ask = [&] { return confirmDialogs->confirm("Drive", "Connect?", "Connect"); };
  EXPECT_TRUE(ask().confirmed);
  // Covers the second and third answers: a refusal and a cancel look the same to the caller, not
  // confirmed and without an error.
  for (int i = 0; i < 2; ++i) {
    const auto a = ask();
    EXPECT_FALSE(a.confirmed);
    EXPECT_FALSE(a.error);
  }
  EXPECT_EQ(ask().error, "gone");
  // This call gets the path answer, which is the wrong kind for a confirm. It gives an error and
  // is still used up, since the next call finds nothing left.
  EXPECT_TRUE(ask().error.has_value());
  EXPECT_EQ(ask().error, "no scripted dialog answer left");
  EXPECT_EQ(logLines(dir / "script.json.log")[0], Json({{"kind", "confirm"},
                                                        {"title", "Drive"},
                                                        {"message", "Connect?"},
                                                        {"confirmLabel", "Connect"}}));
}

// Adds a recording xdg-open to the base fixture. PATH belongs to the whole process, so it is saved
// in SetUp and put back in TearDown before the directory goes.
class OpenUrl : public DialogCommands {
 protected:
  void SetUp() override {
    // Must run first, because it creates `dir`, under which everything below is placed.
    DialogCommands::SetUp();
    // A stand-in xdg-open first on PATH; each start leaves one file in calls/ holding its
    // argument count and arguments, one per line.
    fs::create_directories(dir / "bin");
    fs::create_directories(dir / "calls");
    const fs::path fake = dir / "bin" / "xdg-open";
    const std::string calls = (dir / "calls").string();
    // The script writes to a dot-name built from its process id, then renames it within the same
    // directory, so a file without the dot is complete. One URL argument is recorded as "1", a
    // line break, the URL and a line break.
    spit(fake, "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > \"" + calls + "/.$$\"\nmv \"" + calls +
                   "/.$$\" \"" + calls + "/$$\"\n");
    ::chmod(fake.c_str(), 0755);
    const char* path = std::getenv("PATH");
    // Copied into a string, because the pointer from getenv may not stay valid after setenv.
    oldPath = path ? path : "";
    ::setenv("PATH", ((dir / "bin").string() + ":" + oldPath).c_str(), 1);
  }
  void TearDown() override {
    ::setenv("PATH", oldPath.c_str(), 1);
    DialogCommands::TearDown();
  }
  std::vector<std::string> recordedCalls() {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir / "calls")) {
      // Names starting with a dot are records still being written.
      if (e.path().filename().string()[0] != '.') out.push_back(slurp(e.path()));
    }
    return out;
  }
  std::vector<std::string> waitForCalls() {
    for (int i = 0; i < 500 && recordedCalls().empty(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return recordedCalls();
  }
  std::string oldPath;
};

TEST_F(OpenUrl, OnlyHttpsUrlsStartTheOpener) {
  // Near misses are refused too: an upper-case scheme, a single slash, a leading space and the
  // empty string.
  for (const char* url :
       {"HTTPS://example.org", "http://example.org", "https:/example.org", "https:/", "https:", "",
        " https://example.org", "file:///etc/passwd", "javascript:alert(1)"}) {
    EXPECT_EQ(call("open_url", {{"url", url}}).error, "only https URLs may be opened") << url;
  }

  // The space and the ampersand would split or cut the URL if a shell read it; the recorded count
  // of 1 shows it arrived as one argument.
  const std::string url = "https://velmora.example/releases?v=1.1.0&x=a b";
  const Outcome out = call("open_url", {{"url", url}});
  ASSERT_TRUE(out.ok) << out.error;
  EXPECT_TRUE(out.value.is_null());
  // The refused calls above started nothing: the only start recorded is this one.
  EXPECT_EQ(waitForCalls(), std::vector<std::string>{"1\n" + url + "\n"});
}

TEST_F(OpenUrl, AMissingOpenerAnswersTheOsError) {
  ::setenv("PATH", (dir / "empty").string().c_str(), 1);
  // PATH now names a directory that was never created, so xdg-open cannot be found and the
  // system's error text becomes the command's error.
  const Outcome out = call("open_url", {{"url", "https://example.org"}});
  EXPECT_EQ(out.error, "No such file or directory (os error 2)");
  velmora::PosixUrlOpener named{"velmora-no-such-opener"};
  EXPECT_EQ(named.open("https://example.org"), "No such file or directory (os error 2)");
}

}  // namespace
