/*
 * Runs the list, read, write and remove commands by name against a real temporary tree and checks
 * both the answer and what is left on disk. The fixture gives the scope one root, "Dives", and
 * keeps a sibling folder "outside" that the scope never receives, so a test can tell a refusal
 * from an ordinary file error. Disk checks compare whole folder listings, which also exposes
 * temporary files left by a write. The UTF-8 table at the end calls the validator directly.
 */
#include "files/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>

#include <gtest/gtest.h>

#include "core/command.h"
#include "core/os_error.h"
#include "links/posix_url_opener.h"
#include "files/scope.h"
#include "dialogs/scripted_dialogs.h"

#include "test_support.h"

namespace fs = std::filesystem;
using velmora::Json;
using velmora::Outcome;

using namespace velmora::testing_support;

namespace {

// Sorted because directory iteration has no fixed order. Hidden names are included, so a leftover
// temporary file makes a comparison fail.
std::vector<std::string> namesIn(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// Each test gets a new fixture, and with it a new tree and scope. tmp must stay declared before
// dialogs, whose initialiser uses its path.
class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dives = tmp.path() / "Dives";
    outside = tmp.path() / "outside";
    fs::create_directories(dives);
    fs::create_directories(outside);
    scope.addRoot(dives.string());
  }
  Outcome call(const std::string& name, const Json& args) {
    return dispatchOver(scope, *dialogs, opener, name, args);
  }
  // Builds the expected text from an errno, so tests name the error code and not the message.
  static std::string os(int err) { return velmora::osErrorText(err); }

  TempDir tmp;
  fs::path dives, outside;
  velmora::FolderScope scope;
  std::unique_ptr<velmora::platform::Dialogs> dialogs =
      velmora::makeScriptedDialogs(tmp.path() / "no-dialogs.json");
  velmora::PosixUrlOpener opener;
};

// The extension must be exactly ".md" after some name: "..md" is listed, while ".md", "md" and
// "b.MD" are not. Entries that match but cannot be read as text, such as a folder, a pipe or bad
// UTF-8, stay in the list with empty content.
TEST_F(FilesTest, ListingKeepsOnlyLowerCaseMdEntriesAndEmptiesUnreadableOnes) {
  spit(dives / "a.md", "# Reef\r\nhello\n");
  spit(dives / "..md", "dots");
  spit(dives / ".md", "hidden");
  spit(dives / "b.MD", "caps");
  spit(dives / "c.txt", "other");
  spit(dives / "md", "no extension");
  spit(dives / "bad.md", "caf\xE9");
  // The reverse of bad.md: here the name is not valid UTF-8, so the name comes back empty while
  // the content is still read.
  spit(dives / "caf\xE9.md", "latin name");
  fs::create_directories(dives / "x.md");
  fs::create_directories(dives / "sub");
  spit(dives / "sub" / "deep.md", "not walked");
  ASSERT_EQ(::mkfifo((dives / "pipe.md").c_str(), 0600), 0);  // must not block the listing

  const Outcome out = call("list_md_files", {{"folder", dives.string()}});
  ASSERT_TRUE(out.ok) << out.error;
  std::vector<std::pair<std::string, std::string>> got;
  for (const auto& e : out.value) {
    ASSERT_EQ(e.size(), 2u);
    got.emplace_back(e.at("name"), e.at("content"));
  }
  // Sorted so that the test does not depend on the order of the listing.
  std::sort(got.begin(), got.end());
  const std::vector<std::pair<std::string, std::string>> want = {
      {"", "latin name"}, {"..md", "dots"}, {"a.md", "# Reef\r\nhello\n"},
      {"bad.md", ""},     {"pipe.md", ""},  {"x.md", ""}};
  EXPECT_EQ(got, want);
}

TEST_F(FilesTest, ListingErrors) {
  // An empty folder is a success with an empty array, not an error or null.
  EXPECT_EQ(call("list_md_files", {{"folder", dives.string()}}).value, Json::array());
  spit(dives / "file.md", "x");
  const std::pair<fs::path, int> cases[] = {{dives / "missing", ENOENT},
                                            {dives / "file.md", ENOTDIR}};
  for (const auto& [folder, err] : cases) {
    const Outcome out = call("list_md_files", {{"folder", folder.string()}});
    EXPECT_FALSE(out.ok);
    EXPECT_EQ(out.error, os(err));
  }
  // Pins the helper to literal text; without this, the other checks would only compare osErrorText
  // with itself.
  EXPECT_EQ(os(ENOENT), "No such file or directory (os error 2)");
}

TEST_F(FilesTest, ReadAnswersTheTextUnchangedOrAClearError) {
  spit(dives / "a.md", "line\r\n\xF0\x9F\x90\xA0 fish\n");
  spit(dives / "latin.md", "caf\xE9");
  // C0 AF is a two-byte spelling of "/", which UTF-8 forbids because the one-byte form exists.
  spit(dives / "overlong.md", "\xC0\xAF");
  fs::create_directories(dives / "folder.md");
  struct Case {
    fs::path path;
    bool ok;
    std::string expected;
  };
  const Case cases[] = {
      {dives / "a.md", true, "line\r\n\xF0\x9F\x90\xA0 fish\n"},
      {dives / "latin.md", false, "stream did not contain valid UTF-8"},
      {dives / "overlong.md", false, "stream did not contain valid UTF-8"},
      {dives / "missing.md", false, os(ENOENT)},
      {dives / "folder.md", false, os(EISDIR)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const Outcome out = call("read_text_file", {{"path", c.path.string()}});
    EXPECT_EQ(out.ok, c.ok);
    // One column serves both outcomes: the text when the read succeeds, the error when it fails.
    EXPECT_EQ(c.ok ? out.value.get<std::string>() : out.error, c.expected);
  }
}

TEST_F(FilesTest, WriteCreatesMissingFoldersAndReplacesWholeFiles) {
  const fs::path nested = dives / "2024" / "Red Sea" / "001 Ras Mohammed.md";
  ASSERT_TRUE(call("write_text_file", {{"path", nested.string()}, {"content", "new"}}).ok);
  EXPECT_EQ(slurp(nested), "new");

  // Empty content leaves a file of zero bytes; it does not remove the file.
  ASSERT_TRUE(call("write_text_file", {{"path", nested.string()}, {"content", ""}}).ok);
  EXPECT_TRUE(fs::exists(nested));
  EXPECT_EQ(fs::file_size(nested), 0u);
  EXPECT_EQ(namesIn(nested.parent_path()), std::vector<std::string>{"001 Ras Mohammed.md"});
}

TEST_F(FilesTest, WriteKeepsPermissionsAndLeavesNoTemporaryFile) {
  const fs::path note = dives / "note.md";
  // Longer than the new text, so a write over the old bytes without truncation would leave a tail
  // and fail the comparison.
  spit(note, "a much longer old text than the new one");
  ASSERT_EQ(::chmod(note.c_str(), 0640), 0);
  ASSERT_TRUE(call("write_text_file", {{"path", note.string()}, {"content", "short"}}).ok);
  EXPECT_EQ(slurp(note), "short");
  struct stat st {};
  ASSERT_EQ(::stat(note.c_str(), &st), 0);
  // The mask drops the file type bits and keeps the permission, setuid, setgid and sticky bits.
  EXPECT_EQ(st.st_mode & 07777, 0640u);

  // A new file gets the usual creation mode, 0666 through the umask.
  const mode_t mask = ::umask(022);
  ASSERT_TRUE(
      call("write_text_file", {{"path", (dives / "fresh.md").string()}, {"content", "x"}}).ok);
  ::umask(mask);
  ASSERT_EQ(::stat((dives / "fresh.md").c_str(), &st), 0);
  // 0666 with the bits of 022 cleared is 0644. A temporary file created with tighter permissions
  // and renamed unchanged would fail here.
  EXPECT_EQ(st.st_mode & 07777, 0644u);
  EXPECT_EQ(namesIn(dives), (std::vector<std::string>{"fresh.md", "note.md"}));
}

TEST_F(FilesTest, FailedWritesLeaveEverythingAsItWas) {
  spit(dives / "plain", "a file where a folder is needed");
  fs::create_directories(dives / "folder.md");
  spit(dives / "folder.md" / "inner", "kept");

  // The parent is a regular file, so no folder can be made there. Only the "(os error " part is
  // checked, which leaves the exact code open.
  Outcome out =
      call("write_text_file", {{"path", (dives / "plain" / "x.md").string()}, {"content", "x"}});
  EXPECT_FALSE(out.ok);
  EXPECT_NE(out.error.find("(os error "), std::string::npos) << out.error;
  EXPECT_EQ(slurp(dives / "plain"), "a file where a folder is needed");

  out = call("write_text_file", {{"path", (dives / "folder.md").string()}, {"content", "x"}});
  EXPECT_FALSE(out.ok);
  EXPECT_EQ(out.error, os(EISDIR));
  EXPECT_EQ(slurp(dives / "folder.md" / "inner"), "kept");
  // Neither failure may leave a temporary file beside the targets.
  EXPECT_EQ(namesIn(dives), (std::vector<std::string>{"folder.md", "plain"}));
}

TEST_F(FilesTest, WriteToADanglingLinkReplacesTheLinkNotItsTarget) {
  // The link's target does not exist, so the scope admits the link by its folder; the
  // write must land inside the dive folder, never at the target outside it.
  fs::create_symlink(outside / "planted.md", dives / "trap.md");
  ASSERT_TRUE(
      call("write_text_file", {{"path", (dives / "trap.md").string()}, {"content", "x"}}).ok);
  EXPECT_FALSE(fs::exists(outside / "planted.md"));
  EXPECT_FALSE(fs::is_symlink(dives / "trap.md"));
  EXPECT_EQ(slurp(dives / "trap.md"), "x");
}

TEST_F(FilesTest, RemoveDeletesFilesButNeverFolders) {
  spit(dives / "a.md", "x");
  EXPECT_TRUE(call("remove_file", {{"path", (dives / "a.md").string()}}).ok);
  EXPECT_FALSE(fs::exists(dives / "a.md"));

  // Removing a file that is already gone is an error, not a silent success.
  Outcome out = call("remove_file", {{"path", (dives / "a.md").string()}});
  EXPECT_EQ(out.error, os(ENOENT));

  // The folder is empty on purpose: a plain directory removal would succeed on it, so the refusal
  // has to come from its being a folder.
  fs::create_directories(dives / "empty");
  out = call("remove_file", {{"path", (dives / "empty").string()}});
  EXPECT_FALSE(out.ok);
  EXPECT_EQ(out.error, os(EISDIR));
  EXPECT_TRUE(fs::is_directory(dives / "empty"));
}

// The scope judges where a path leads, not how it is spelled: "escape/a.md" sits under the root by
// name but resolves outside it. Each call must give the scope's refusal and not a file error.
TEST_F(FilesTest, EveryFileCommandRefusesOutsideTheScopeBeforeTouchingAnything) {
  spit(outside / "a.md", "private");
  fs::create_directory_symlink(outside, dives / "escape");
  const std::string viaLink = (dives / "escape" / "a.md").string();
  const std::pair<const char*, Json> calls[] = {
      {"list_md_files", {{"folder", outside.string()}}},
      {"list_md_files", {{"folder", (dives / "escape").string()}}},
      {"read_text_file", {{"path", viaLink}}},
      {"write_text_file", {{"path", viaLink}, {"content", "overwritten"}}},
      {"write_text_file", {{"path", (outside / "new" / "b.md").string()}, {"content", "x"}}},
      {"remove_file", {{"path", viaLink}}},
      {"remove_file", {{"path", (outside / "a.md").string()}}},
  };
  for (const auto& [name, args] : calls) {
    SCOPED_TRACE(args.dump());
    const Outcome out = call(name, args);
    EXPECT_FALSE(out.ok);
    EXPECT_EQ(out.error, kOutsideRefusal);
  }
  // The absence of "new" shows that the refused write did not create parent folders first.
  EXPECT_EQ(namesIn(outside), std::vector<std::string>{"a.md"});
  EXPECT_EQ(slurp(outside / "a.md"), "private");
  // A relative path has its own refusal, separate from the one for paths outside the scope.
  EXPECT_EQ(call("read_text_file", {{"path", "notes/a.md"}}).error,
            "Refused: path is not absolute");
}

// Renaming over a file needs write permission on the folder, not on the file, so a write that
// replaces by rename has to check the note's own mode to honour 0444.
TEST_F(FilesTest, AProtectedNoteIsNotReplaced) {
  const fs::path note = dives / "kept.md";
  spit(note, "protected text");
  ASSERT_EQ(::chmod(note.c_str(), 0444), 0);
  const Outcome out = call("write_text_file", {{"path", note.string()}, {"content", "new"}});
  EXPECT_FALSE(out.ok);
  EXPECT_EQ(out.error, os(EACCES));
  EXPECT_EQ(slurp(note), "protected text");
  struct stat st {};
  ASSERT_EQ(::stat(note.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0444u);
  EXPECT_EQ(namesIn(dives), std::vector<std::string>{"kept.md"});
}

// The root is inside its own scope, so the answer is EISDIR and not the scope refusal. Both
// commands get the same arguments, and the extra content does not disturb remove_file.
TEST_F(FilesTest, TheRootItselfIsNeverWrittenOrRemoved) {
  for (const char* name : {"write_text_file", "remove_file"}) {
    SCOPED_TRACE(name);
    const Outcome out = call(name, {{"path", dives.string()}, {"content", "x"}});
    EXPECT_EQ(out.error, os(EISDIR));
  }
  EXPECT_TRUE(fs::is_directory(dives));
  // Nothing, not even a temporary file, was made beside the root.
  EXPECT_EQ(namesIn(tmp.path()), (std::vector<std::string>{"Dives", "outside"}));
}

TEST_F(FilesTest, ListingRemovesWhatAKilledWriteLeftBehind) {
  // A write killed between creating its temporary file and the rename leaves exactly this.
  const std::string stale = ".dive-007-blue-corner.md.k3j9x0a2qz.tmp";
  const std::string fresh = ".dive-008-reef.md.a1b2c3d4e5.tmp";  // another writer, now
  // Near misses that must survive although they are old: the first has no ".md" part, the second
  // no leading dot or ten-character tail, and the third has capitals where the removed name has
  // lower-case letters and digits.
  const std::string theirs[] = {".obsidian.tmp", "notes.md.tmp", ".x.md.ABCDEFGHIJ.tmp"};
  spit(dives / "a.md", "note");
  spit(dives / stale, "half a no");
  spit(dives / fresh, "in flight");
  for (const auto& name : theirs) spit(dives / name, "not ours");
  // Sets access and modification times back an hour. The fresh file keeps its current time, so its
  // age alone saves it: its name has the same shape as the stale one.
  const timespec old[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
  for (const auto& name : {stale, theirs[0], theirs[1], theirs[2]}) {
    ASSERT_EQ(::utimensat(AT_FDCWD, (dives / name).c_str(), old, 0), 0);
  }

  const Outcome out = call("list_md_files", {{"folder", dives.string()}});
  ASSERT_TRUE(out.ok) << out.error;
  EXPECT_EQ(out.value, Json::array({{{"content", "note"}, {"name", "a.md"}}}));
  std::vector<std::string> want = {"a.md", fresh, theirs[0], theirs[1], theirs[2]};
  std::sort(want.begin(), want.end());
  EXPECT_EQ(namesIn(dives), want);
}

// A link leading outside does not fail the listing; it appears by name with empty content, so
// nothing of its target is shown.
TEST_F(FilesTest, ListedLinksAreReadOnlyWhereTheScopeAdmitsTheirTarget) {
  fs::create_directories(dives / "archive");
  spit(dives / "archive" / "old.md", "inside");
  spit(outside / "secret.md", "outside");
  fs::create_symlink(dives / "archive" / "old.md", dives / "linked.md");
  fs::create_symlink(outside / "secret.md", dives / "leak.md");
  const Outcome out = call("list_md_files", {{"folder", dives.string()}});
  ASSERT_TRUE(out.ok) << out.error;
  std::map<std::string, std::string> got;
  for (const auto& e : out.value) got[e.at("name")] = e.at("content");
  EXPECT_EQ(got, (std::map<std::string, std::string>{{"leak.md", ""}, {"linked.md", "inside"}}));
  // Read and written by name, a link inside the root leads to its target as before.
  EXPECT_EQ(call("read_text_file", {{"path", (dives / "linked.md").string()}}).value, "inside");
  // Unlike the dangling link, this one has an existing target within the scope, so the write
  // changes the target and the link stays a link.
  ASSERT_TRUE(call("write_text_file", {{"path", (dives / "linked.md").string()}, {"content", "v2"}}).ok);
  EXPECT_EQ(slurp(dives / "archive" / "old.md"), "v2");
  EXPECT_TRUE(fs::is_symlink(dives / "linked.md"));
}

// The cases sit at the edges of the format: F4 8F BF BF is the last code point, U+10FFFF, and F4
// 90 80 80 would be U+110000. The empty string counts as valid.
TEST(Utf8, StrictValidation) {
  const std::pair<std::string, bool> cases[] = {
      {"", true},
      {"plain ascii", true},
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x90\xA0", true},
      {"\xF4\x8F\xBF\xBF", true},   // U+10FFFF
      {"caf\xE9", false},           // Latin-1
      {"\xC0\xAF", false},          // overlong '/'
      {"\xE0\x80\xAF", false},      // overlong
      {"\xF0\x80\x80\xAF", false},  // overlong
      {"\xED\xA0\x80", false},      // surrogate U+D800
      {"\xF4\x90\x80\x80", false},  // above U+10FFFF
      {"\xE2\x82", false},          // truncated
      {"\x80", false},              // lone continuation
  };
  for (const auto& [bytes, valid] : cases) {
    // The replace handler is needed because the default dump throws on the invalid bytes that half
    // of these cases hold.
    EXPECT_EQ(velmora::isValidUtf8(bytes), valid)
        << Json(bytes).dump(-1, ' ', true, Json::error_handler_t::replace);
  }
}

}  // namespace
