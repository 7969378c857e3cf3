/*
 * Checks which paths a FolderScope grants and how its list of roots outlives a run, using real
 * folders, links and files. A path string goes in and either a resolved path or a refusal text
 * comes out. Roots arrive through addRoot or through load, which reads allowed-folders.json in the
 * config folder and sets where later new roots are written. A second FolderScope loaded from the
 * same config folder stands for the next start of the program. The identity tests swap the folder
 * behind a root's name and expect the grant to follow the folder, not the name.
 */
#include "files/scope.h"

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "test_support.h"

namespace fs = std::filesystem;
using velmora::FolderScope;

using namespace velmora::testing_support;

namespace {

// Gives each test its own folder tree with Dives as the one root. Dives2 shares the root's
// spelling as a prefix, so a plain string comparison would wrongly let it in. The two links inside
// Dives cover a target that exists outside the root and one that does not exist at all.
class ScopeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // TempDir has already made this path canonical, so resolved paths can be compared with it as
    // text even where the system's temporary folder is itself behind a link.
    base = tmp.path();
    dives = base / "Dives";
    fs::create_directories(dives / "sub");
    fs::create_directories(base / "Dives2");
    fs::create_directories(base / "outside");
    spit(dives / "sub" / "old.md", "x");
    fs::create_directory_symlink(base / "outside", dives / "link");
    fs::create_symlink(base / "outside" / "nothing", dives / "dangling");
    scope.addRoot(dives.string());
  }
  TempDir tmp;
  fs::path base, dives;
  FolderScope scope;
};

TEST_F(ScopeTest, AuthorizeResolvesOrRefusesEachKindOfPath) {
  const std::string d = dives.string();
  struct Case {
    std::string input;
    std::string expected;  // a resolved path, or the refusal text
  };
  // A file need not exist to be granted, nor do its parent folders, as /a/b/new.md shows. Single
  // dots and doubled slashes collapse, but '..' is refused even where it would lead back inside.
  const Case cases[] = {
      {d, d},
      {d + "/", d},
      {d + "/sub/old.md", d + "/sub/old.md"},
      {d + "/new.md", d + "/new.md"},
      {d + "/a/b/new.md", d + "/a/b/new.md"},
      {d + "/./sub/./x.md", d + "/sub/x.md"},
      {d + "//sub//x.md", d + "/sub/x.md"},
      // a dangling link resolves to the link itself, still inside the root
      {d + "/dangling", d + "/dangling"},
      {d + "/../Dives/x.md", "Refused: path contains '..'"},
      {d + "/sub/..", "Refused: path contains '..'"},
      {d + "/link/x.md", kOutsideRefusal},
      {d + "/link", kOutsideRefusal},
      {(base / "Dives2" / "x.md").string(), kOutsideRefusal},
      {base.string(), kOutsideRefusal},
      {"/", kOutsideRefusal},
      {"Dives/x.md", "Refused: path is not absolute"},
      {"./x.md", "Refused: path is not absolute"},
      {"", "Refused: path is not absolute"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    const auto r = scope.authorize(c.input);
    // The first character tells the two kinds of case apart: resolved paths start with '/',
    // refusals with 'R'. An empty expected text would break front(), so each case needs one.
    if (c.expected.front() == '/') {
      ASSERT_TRUE(r.ok()) << r.error;
      EXPECT_EQ(r.path->string(), c.expected);
    } else {
      EXPECT_FALSE(r.ok());
      EXPECT_EQ(r.error, c.expected);
    }
  }
}

TEST_F(ScopeTest, DotDotIsRefusedEvenWhenTheParentIsARoot) {
  // With the parent as a root too, the path would end inside a granted folder whichever way '..'
  // is resolved. The refusal therefore rests on the '..' itself.
  scope.addRoot(base.string());
  EXPECT_EQ(scope.authorize(dives.string() + "/../Dives/x.md").error,
            "Refused: path contains '..'");
  // The fixture's scope refuses this path when Dives is the only root, so the grant shows that the
  // parent really was added.
  EXPECT_TRUE(scope.authorize((base / "Dives2" / "x.md").string()).ok());
}

TEST_F(ScopeTest, ARootGivenThroughASymlinkIsStoredCanonical) {
  FolderScope other;
  other.addRoot((dives / "link").string());
  // The link's target is stored, not the link, so authorize can compare it with resolved paths.
  EXPECT_EQ(other.roots(), std::vector<std::string>{(base / "outside").string()});
  EXPECT_TRUE(other.authorize((base / "outside" / "n.md").string()).ok());
  // a folder that cannot be resolved is ignored without a word
  other.addRoot((base / "missing").string());
  other.addRoot("");
  EXPECT_EQ(other.roots().size(), 1u);
}

TEST(ScopePersistence, LoadKeepsOnlyUsableArraysOfExistingFolders) {
  TempDir tmp;
  const fs::path a = tmp.path() / "a", b = tmp.path() / "b";
  fs::create_directories(a);
  fs::create_directories(b);
  const std::string A = a.string(), B = b.string();
  struct Case {
    const char* name;
    std::optional<std::string> file;  // nullopt: no file at all
    std::vector<std::string> roots;
  };
  // One element of the wrong type discards the whole list, while a folder that is gone costs only
  // its own entry: A, A/gone, B loads as A and B.
  const Case cases[] = {
      {"missing file", std::nullopt, {}},
      {"corrupt", "[\"" + A + "\"", {}},
      {"object", "{\"roots\":[\"" + A + "\"]}", {}},
      {"array with a number", "[\"" + A + "\",3]", {}},
      {"empty array", "[]", {}},
      {"unmounted entry skipped", "[\"" + A + "\",\"" + A + "/gone\",\"" + B + "\"]", {A, B}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A folder per case keeps one case's list from being read by the next, above all by the case
    // that expects no file.
    const fs::path config = tmp.path() / "config" / c.name;
    fs::create_directories(config);
    if (c.file) spit(config / "allowed-folders.json", *c.file);
    FolderScope scope;
    scope.load(config);
    auto roots = scope.roots();
    EXPECT_EQ(roots, c.roots);
    // The store path is set even when nothing usable was read, so a root added later has a place
    // to go.
    EXPECT_EQ(scope.storePath(), config / "allowed-folders.json");
  }
}

TEST(ScopePersistence, NewRootRewritesTheFileCompactlyAndDropsStaleEntries) {
  TempDir tmp;
  const fs::path config = tmp.path() / "cfg" / "com.morvasti.orvane";  // created by load
  const fs::path a = tmp.path() / "a b", c = tmp.path() / "c";
  fs::create_directories(a);
  fs::create_directories(c);
  fs::create_directories(config);
  const fs::path store = config / "allowed-folders.json";
  const std::string gone = (tmp.path() / "unmounted").string();
  // The space after the comma is not how dump() writes an array, which lets the test tell the old
  // text from a rewritten one.
  spit(store, "[\"" + a.string() + "\", \"" + gone + "\"]");

  FolderScope scope;
  scope.load(config);
  EXPECT_EQ(scope.roots(), std::vector<std::string>{a.string()});
  EXPECT_FALSE(scope.authorize(gone + "/x.md").ok());

  // Same root again: not new, so the file keeps its old (stale) text.
  scope.addRoot(a.string());
  EXPECT_NE(slurp(store).find("unmounted"), std::string::npos);

  // This root is new, so the file is written again from the roots in memory. The unmounted folder
  // was dropped on load and so disappears from the file here.
  scope.addRoot(c.string());
  const std::string text = slurp(store);
  const auto doc = nlohmann::json::parse(text);
  EXPECT_EQ(doc, nlohmann::json({a.string(), c.string()}));  // "a b" keeps its space
  // Equal to dump() byte for byte, so no spaces or line breaks are written between elements.
  EXPECT_EQ(text, doc.dump());

  // The next run sees both; a corrupt file is overwritten by the next new root.
  FolderScope next;
  next.load(config);
  EXPECT_EQ(next.roots().size(), 2u);
  spit(store, "{not json");
  FolderScope third;
  third.load(config);
  EXPECT_TRUE(third.roots().empty());
  // Nothing is salvaged from the corrupt text: the file afterwards holds only the root added here.
  third.addRoot(c.string());
  EXPECT_EQ(nlohmann::json::parse(slurp(store)), nlohmann::json({c.string()}));
}

TEST(ScopePersistence, InvalidUtf8PathsArePersistedWithReplacementCharacters) {
  TempDir tmp;
  // A lone 0xE9 byte is a legal Linux file name but not valid UTF-8, and the JSON library's dump()
  // throws on such text by default. The store replaces the byte with U+FFFD, so the stored text is
  // no longer the folder's exact name.
  const fs::path bad = tmp.path() / "caf\xE9";
  fs::create_directories(bad);
  FolderScope scope;
  scope.load(tmp.path() / "cfg");
  scope.addRoot(bad.string());
  const std::string text = slurp(tmp.path() / "cfg" / "allowed-folders.json");
  EXPECT_EQ(nlohmann::json::parse(text)[0], (tmp.path() / "caf\xEF\xBF\xBD").string());
}

TEST(ScopePersistence, WithoutAConfigFolderRootsLiveInMemoryOnly) {
  TempDir tmp;
  FolderScope scope;
  scope.load(std::nullopt);
  scope.addRoot(tmp.path().string());
  EXPECT_FALSE(scope.storePath().has_value());
  EXPECT_TRUE(scope.authorize((tmp.path() / "x.md").string()).ok());
  // Neither adding the root nor authorizing x.md creates anything in the folder.
  EXPECT_TRUE(fs::is_empty(tmp.path()));
}

TEST(ScopePersistence, UnwritableStoreKeepsTheRootForThisRun) {
  TempDir tmp;
  const fs::path config = tmp.path() / "cfg";
  // A file cannot be written over a folder, so saving fails. addRoot must neither throw nor take
  // the grant back because of it.
  fs::create_directories(config / "allowed-folders.json");  // a folder where the file goes
  FolderScope scope;
  scope.load(config);
  scope.addRoot(tmp.path().string());
  EXPECT_TRUE(scope.authorize((tmp.path() / "x.md").string()).ok());
  EXPECT_TRUE(fs::is_directory(config / "allowed-folders.json"));
}

TEST(DefaultConfigDir, FollowsXdgThenHome) {
  // Copies the value, because the pointer from getenv may go stale once setenv changes the
  // variable.
  const auto saveEnv = [](const char* n) -> std::optional<std::string> {
    const char* v = std::getenv(n);
    return v ? std::optional<std::string>(v) : std::nullopt;
  };
  const auto xdg = saveEnv("XDG_CONFIG_HOME"), home = saveEnv("HOME");
  ::setenv("XDG_CONFIG_HOME", "/x/cfg", 1);
  ::setenv("HOME", "/home/diver", 1);
  EXPECT_EQ(velmora::defaultConfigDir(), fs::path("/x/cfg/com.morvasti.orvane"));
  ::setenv("XDG_CONFIG_HOME", "relative", 1);
  // A relative XDG_CONFIG_HOME counts as unset, so the path falls back to .config under HOME.
  EXPECT_EQ(velmora::defaultConfigDir(), fs::path("/home/diver/.config/com.morvasti.orvane"));
  ::unsetenv("XDG_CONFIG_HOME");
  EXPECT_EQ(velmora::defaultConfigDir(), fs::path("/home/diver/.config/com.morvasti.orvane"));
  ::unsetenv("HOME");
  EXPECT_EQ(velmora::defaultConfigDir(), std::nullopt);
  // The environment belongs to the whole process, so it is put back for later tests. Both
  // variables are unset by now, so one that was missing at the start needs no step. The checks
  // above use EXPECT, which lets the test reach this loop after a failure.
  for (auto [n, v] : {std::pair{"XDG_CONFIG_HOME", xdg}, std::pair{"HOME", home}}) {
    if (v) ::setenv(n, v->c_str(), 1);
  }
}

}  // namespace

namespace {

// What a command makes of a path: the resolved path, or the refusal.
std::string opened(const FolderScope& scope, const fs::path& path) {
  // One string for both outcomes lets a test compare a grant or a refusal with a single check.
  const auto r = scope.open(path.string());
  return r.ok() ? r.scoped->resolved.string() : r.error;
}

}  // namespace

TEST(ScopeIdentity, ARootReplacedUnderItsNameIsRefusedNowAndAfterARestart) {
  TempDir tmp;
  const fs::path config = tmp.path() / "cfg", dives = tmp.path() / "Dives";
  const fs::path outside = tmp.path() / "outside", note = dives / "a.md";
  fs::create_directories(dives);
  fs::create_directories(outside);
  spit(outside / "a.md", "private");
  FolderScope scope;
  scope.load(config);
  scope.addRoot(dives.string());
  ASSERT_EQ(opened(scope, note), note.string());

  struct Case {
    const char* name;
    void (*replace)(const fs::path& dives, const fs::path& outside);
  };
  const Case cases[] = {
      {"a link to a folder outside",
       [](const fs::path& d, const fs::path& o) { fs::create_directory_symlink(o, d); }},
      {"another folder of the same name",
       [](const fs::path& d, const fs::path&) { fs::create_directories(d); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A rename keeps the folder the same object, so moving it back restores the grant. It also
    // keeps the old folder alive, so the replacement cannot be given its inode number.
    fs::rename(dives, tmp.path() / "Dives.orig");
    c.replace(dives, outside);

    EXPECT_EQ(opened(scope, note), kOutsideRefusal) << "in the same run";
    FolderScope restarted;
    restarted.load(config);
    // The name is in the list and leads to a folder again, yet load drops it because it is not the
    // folder that was chosen.
    EXPECT_TRUE(restarted.roots().empty());
    EXPECT_EQ(opened(restarted, note), kOutsideRefusal) << "after a restart";
    // The list still names it until a new root is added.
    EXPECT_NE(slurp(config / "allowed-folders.json").find(dives.string()), std::string::npos);

    // Removes only the link, or the empty replacement folder; remove() does not follow a link, so
    // the outside folder stays.
    fs::remove(dives);
    fs::rename(tmp.path() / "Dives.orig", dives);
    EXPECT_EQ(opened(scope, note), note.string()) << "the chosen folder is back";
  }
  EXPECT_EQ(slurp(outside / "a.md"), "private");

  // Picking the new folder under the old name grants it, in this run and the next.
  fs::rename(dives, tmp.path() / "Dives.old");
  fs::create_directories(dives);
  // The path text is already a root, but the folder behind it differs, so this counts as a new
  // grant and is saved, as the reload shows.
  scope.addRoot(dives.string());
  EXPECT_EQ(opened(scope, note), note.string());
  FolderScope next;
  next.load(config);
  EXPECT_EQ(opened(next, note), note.string());
}

TEST(ScopeIdentity, ListsFromBeforeIdentitiesAreLearnedNotRefused) {
  TempDir tmp;
  const fs::path config = tmp.path() / "cfg", dives = tmp.path() / "Dives";
  fs::create_directories(dives);
  fs::create_directories(config);
  // Writes only the list of paths, with no identity file beside it, as an older list would look.
  spit(config / "allowed-folders.json", nlohmann::json({dives.string()}).dump());
  FolderScope scope;
  scope.load(config);
  EXPECT_EQ(opened(scope, dives / "a.md"), (dives / "a.md").string());
  // Learned now, so a swap before the next start is caught.
  EXPECT_TRUE(fs::exists(*scope.identityPath()));
  // Moved rather than deleted, so old and new folder exist together and cannot share an inode
  // number.
  fs::rename(dives, tmp.path() / "moved");
  fs::create_directories(dives);
  FolderScope next;
  next.load(config);
  EXPECT_TRUE(next.roots().empty());
}
