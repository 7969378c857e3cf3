#include "core/command.h"

#include <algorithm>
#include <set>

#include <gtest/gtest.h>

#include "dialogs/scripted_dialogs.h"
#include "files/scope.h"
#include "links/posix_url_opener.h"

#include "test_support.h"

namespace fs = std::filesystem;
using velmora::ArgType;
using velmora::Command;
using velmora::CommandTable;
using velmora::Json;
using velmora::Kind;
using velmora::Outcome;

using namespace velmora::testing_support;

namespace {

TEST(CommandTable, ValidatesEveryArgumentTypeBeforeTheHandler) {
  struct Case {
    ArgType type;
    std::vector<Json> good, bad;
  };
  const Case cases[] = {
      {ArgType::Text, {"", "x"}, {1, true, Json::array(), Json::object()}},
      {ArgType::Number, {0, -3, 2.5, 18446744073709551615ull}, {"1", true}},
      {ArgType::Boolean, {true, false}, {0, "true"}},
      {ArgType::TextArray, {Json::array(), {"a", "b"}}, {{"a", 1}, "a"}},
      {ArgType::ByteArray, {Json::array(), {0, 255, 7}}, {{256}, {-1}, {1.5}, {"1"}, {true}}},
      {ArgType::Channel,
       {{{"__channel", 3}}, {{"__channel", -1}, {"extra", 1}}},
       {Json::object(), {{"__channel", "3"}}, {{"__channel", 1.5}}, 3}},
      {ArgType::Object, {Json::object(), {{"uri", "content://x"}}}, {"x", Json::array()}},
      {ArgType::TextOrObject, {"x", {{"uri", "content://x"}}}, {1, Json::array(), false}},
  };
  for (const auto& c : cases) {
    Command cmd{"probe", {{"v", c.type}}, Kind::Main, nullptr};
    for (const auto& v : c.good) {
      EXPECT_EQ(CommandTable::validate(cmd, {{"v", v}}), std::nullopt) << v.dump();
    }
    for (const auto& v : c.bad) {
      EXPECT_TRUE(CommandTable::validate(cmd, {{"v", v}}).has_value()) << v.dump();
    }
  }
}

TEST(CommandTable, RejectionTextsNameTheProblem) {
  const auto& table = fullCommandTable();
  const Command& write = *table.find("write_text_file");
  const Command& pick = *table.find("pick_folder");
  const Command& version = *table.find("get_app_version");
  struct Case {
    const Command& cmd;
    Json args;
    std::optional<std::string> rejection;
  };
  const Case cases[] = {
      {write, {{"path", "/a.md"}}, "missing argument `content` for write_text_file"},
      {write,
       {{"path", "/a.md"}, {"content", nullptr}},
       "missing argument `content` for write_text_file"},
      {write,
       {{"path", "/a.md"}, {"content", 5}},
       "argument `content` of write_text_file must be text"},
      {write, nullptr, "missing argument `path` for write_text_file"},
      {write, Json::array({"/a.md", "x"}), "arguments of write_text_file must be a JSON object"},
      {write, "/a.md", "arguments of write_text_file must be a JSON object"},
      {pick, {{"title", "T"}}, std::nullopt},
      {pick, {{"title", "T"}, {"defaultPath", nullptr}}, std::nullopt},
      {pick,
       {{"title", "T"}, {"defaultPath", 1}},
       "argument `defaultPath` of pick_folder must be text"},
      {version, nullptr, std::nullopt},
      {version, Json::object(), std::nullopt},
      {version, 7, "arguments of get_app_version must be a JSON object"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CommandTable::validate(c.cmd, c.args), c.rejection) << c.args.dump();
  }
}

TEST(JsonText, StringsAreWrittenAsTheJsonLibraryReadsThem) {
  const std::string cases[] = {
      "", "plain", "quote \" and back\\slash", "line\nfeed\r\ntab\t", std::string("nul\0x", 5),
      "\x01\x1f\x7f", "caf\xC3\xA9 \xE2\x80\xA8 \xF0\x9F\x90\xA0", "</script>",
      "\xEF\xBF\xBF \xF4\x8F\xBF\xBF \xC2\x80 \xE2\x80\x94",
  };
  for (const auto& text : cases) {
    std::string out = "[";
    velmora::appendJsonString(out, text);
    out += "]";
    EXPECT_EQ(Json::parse(out)[0].get<std::string>(), text) << out;
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](char c) { return c >= 0x20 && static_cast<unsigned char>(c) < 0x80; })) << out;
  }
}

class DispatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "velmora-cmd-XXXXXX").string();
    dir = fs::canonical(::mkdtemp(tmpl.data()));
    scope.addRoot(dir.string());
    dialogs = velmora::makeScriptedDialogs(dir / "script.json");
  }
  void TearDown() override { fs::remove_all(dir); }
  Outcome call(std::string_view name, const Json& args) {
    return dispatchOver(scope, *dialogs, opener, name, args);
  }

  fs::path dir;
  velmora::FolderScope scope;
  std::unique_ptr<velmora::platform::Dialogs> dialogs;
  velmora::PosixUrlOpener opener{"velmora-test-no-such-opener"};
  NullSink sink;
};

TEST_F(DispatchTest, RegistryHoldsExactlyTheDesktopCommands) {
  const auto& table = fullCommandTable();
  const std::set<std::string> main = {"list_md_files", "read_text_file", "write_text_file",
                                      "remove_file",   "open_url",       "get_app_version",
                                      "cancel_transcode", "vault_certificate_status",
                                      "gdrive_status"};
  const std::set<std::string> worker = {"pick_folder",           "save_file_dialog",
                                        "android_pick_folder",   "android_folder_name",
                                        "android_list_md_files", "android_list_filenames",
                                        "android_read_file",     "android_write_file",
                                        "android_delete_file",   "android_write_uri",
                                        "ble_available",         "ble_scan",
                                        "ble_connect",           "ble_write",
                                        "ble_disconnect",        "scan_proxy_folder",
                                        "read_file_range",       "pick_video_folder",
                                        "run_transcode",         "secret_store",
                                        "secret_read",           "fetch_tide_events",
                                        "trust_vault_certificate", "gdrive_connect",
                                        "gdrive_disconnect",     "gdrive_scope_setup",
                                        "gdrive_scope_probe"};
  EXPECT_EQ(table.size(), main.size() + worker.size());
  for (const auto& name : table.names()) {
    const Command* cmd = table.find(name);
    ASSERT_NE(cmd, nullptr);
    EXPECT_EQ(cmd->kind, main.count(name) ? Kind::Main : Kind::Worker) << name;
    EXPECT_TRUE(main.count(name) + worker.count(name) == 1) << name;
  }
  EXPECT_EQ(call("get_app_version", nullptr).value, "1.1.0");
}

TEST_F(DispatchTest, UnknownOrDifferentlyCasedNamesRunNothing) {
  for (const char* name :
       {"Get_App_Version", "GET_APP_VERSION", "get_app_version ", "", "write_text_File"}) {
    const Outcome out = call(name, {{"path", (dir / "a.md").string()}, {"content", "x"}});
    EXPECT_FALSE(out.ok);
    EXPECT_EQ(out.error, "unknown command: " + std::string(name));
  }
  EXPECT_FALSE(fs::exists(dir / "a.md"));
}

TEST_F(DispatchTest, WriteWithoutContentIsRejectedBeforeTheScope) {
  // Both an admitted and a refused path get the argument rejection, not the scope's answer.
  for (const fs::path& p : {dir / "a.md", fs::path("/elsewhere/a.md")}) {
    const Outcome out = call("write_text_file", {{"path", p.string()}});
    EXPECT_EQ(out.error, "missing argument `content` for write_text_file");
  }
  EXPECT_FALSE(fs::exists(dir / "a.md"));
}

TEST_F(DispatchTest, AndroidCommandsValidateThenRefuse) {
  const std::string refusal = "SAF folder access is Android-only.";
  const Json handle = {{"uri", "content://tree/primary%3ADives"}};
  const std::pair<const char*, Json> valid[] = {
      {"android_pick_folder", {{"offerDefault", true}}},
      {"android_folder_name", {{"folder", handle}}},
      {"android_list_md_files", {{"folder", handle}}},
      {"android_list_md_files", {{"folder", "content://x"}, {"sinceMs", 1700000000000}}},
      {"android_list_filenames", {{"folder", handle}}},
      {"android_read_file", {{"folder", handle}, {"filename", "a.md"}}},
      {"android_write_file", {{"folder", handle}, {"filename", "a.md"}, {"content", "x"}}},
      {"android_delete_file", {{"folder", handle}, {"filename", "a.md"}}},
      {"android_write_uri", {{"uri", "content://doc/1"}, {"content", "x"}}},
  };
  for (const auto& [name, args] : valid) {
    EXPECT_EQ(call(name, args).error, refusal) << name;
  }
  const std::pair<const char*, Json> invalid[] = {
      {"android_list_md_files", Json::object()},
      {"android_list_md_files", {{"folder", handle}, {"sinceMs", "yesterday"}}},
      {"android_pick_folder", {{"offerDefault", "yes"}}},
      {"android_write_file", {{"folder", handle}, {"filename", "a.md"}}},
      {"android_write_uri", {{"uri", handle}, {"content", "x"}}},
  };
  for (const auto& [name, args] : invalid) {
    const Outcome out = call(name, args);
    EXPECT_FALSE(out.ok);
    EXPECT_NE(out.error, refusal) << name << " " << args.dump();
  }
  EXPECT_EQ(call("android_list_md_files", Json::object()).error,
            "missing argument `folder` for android_list_md_files");
}

TEST_F(DispatchTest, AHandlerThatThrowsStillAnswers) {
  CommandTable table;
  table.add({"boom", {}, Kind::Main, [](const Json&, velmora::CommandContext&) -> Outcome {
               throw std::runtime_error("disk on fire");
             }});
  velmora::CommandContext context{sink};
  const Outcome out = table.dispatch("boom", nullptr, context);
  EXPECT_FALSE(out.ok);
  EXPECT_EQ(out.error, "boom failed: disk on fire");
}

}  // namespace
