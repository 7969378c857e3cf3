/*
 * Checks the front end built into the program: which asset a request path leads to, whether the
 * embedded files match their sources, and which content type a name gets. The fallback is tested
 * with a small look-up table of its own, so its order can be seen without depending on the real
 * files. The embedding tests then compare the real table with the web source folder on disk.
 */
#include "core/assets.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

namespace velmora {
// Defined in assets.cpp: the in-app path fallback over an arbitrary look-up.
const EmbeddedAsset* resolveAppPathWith(
    const std::function<const EmbeddedAsset*(std::string_view)>& lookup, std::string_view request);
}  // namespace velmora

namespace {

using velmora::EmbeddedAsset;

// Binary mode keeps line ends untouched, which the byte-for-byte comparison below needs.
std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

TEST(AppPathFallback, TriesThePathThenHtmlThenIndexThenThePage) {
  // A small table of its own, so each rung of the fallback is told apart.
  static const EmbeddedAsset table[] = {
      {"index.html", nullptr, nullptr, 0},      {"guide.html", nullptr, nullptr, 0},
      {"docs/index.html", nullptr, nullptr, 0}, {"docs.html", nullptr, nullptr, 0},
      {"scripts/app.js", nullptr, nullptr, 0},  {"fonts/a b.woff2", nullptr, nullptr, 0},
  };
  // The table is static, so the lambda can use it without a capture. It matches exact names only;
  // any unescaping or trimming has to happen in the code under test.
  auto lookup = [](std::string_view path) -> const EmbeddedAsset* {
    for (const auto& a : table)
      if (path == a.path) return &a;
    return nullptr;
  };
  // Escapes are decoded before the look-up, so %20 finds the name with a space and %2F acts as a
  // slash. A `..` segment, an encoded NUL or a malformed escape leads to the page, even where the
  // path ends in a name the table holds, as /scripts/../../scripts/app.js does.
  const std::map<std::string, std::string> cases = {
      {"", "index.html"},
      {"/", "index.html"},
      {"/index.html", "index.html"},
      {"/scripts/app.js", "scripts/app.js"},
      {"/scripts/app.js?v=3#top", "scripts/app.js"},
      {"/guide", "guide.html"},
      {"/guide/", "guide.html"},
      {"/docs", "docs.html"},  // path + ".html" comes before path + "/index.html"
      {"/docs/index", "docs/index.html"},
      {"/fonts/a%20b.woff2", "fonts/a b.woff2"},
      {"/scripts%2Fapp.js", "scripts/app.js"},
      {"/no/such/page", "index.html"},
      {"/../../etc/passwd", "index.html"},
      {"/scripts/../../scripts/app.js", "index.html"},
      {"/scripts/app.js%00.png", "index.html"},
      {"/bad%zzescape", "index.html"},
  };
  for (const auto& [request, expected] : cases) {
    const EmbeddedAsset* found = velmora::resolveAppPathWith(lookup, request);
    // ASSERT ends the test on a null, since the next line reads through the pointer.
    ASSERT_NE(found, nullptr) << request;
    EXPECT_EQ(found->path, expected) << request;
  }
}

TEST(EmbeddedAssets, TheFrontEndIsEmbeddedByItsRelativePaths) {
  const std::filesystem::path web = VELMORA_WEB_SOURCE_DIR;
  size_t checked = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(web)) {
    // Only the file's own name is tested for a leading dot; directories are passed over but still
    // descended into.
    if (!entry.is_regular_file() || entry.path().filename().string().front() == '.') continue;
    const std::string rel = std::filesystem::relative(entry.path(), web).generic_string();
    EXPECT_NE(velmora::findEmbeddedAsset(rel), nullptr) << rel << " is not embedded";
    ++checked;
  }
  // Guards against an empty or wrong source folder, where the loop would pass without having
  // checked much.
  EXPECT_GT(checked, 1u);
  // Byte for byte, through the gzip wrapper and back.
  for (const char* rel : {"index.html", "endpoints.json"}) {
    const EmbeddedAsset* asset = velmora::findEmbeddedAsset(rel);
    ASSERT_NE(asset, nullptr) << rel;
    EXPECT_EQ(velmora::inflateAsset(*asset), readFile(web / rel)) << rel;
  }
  // The same fallback again, this time through the real embedded table.
  ASSERT_NE(velmora::resolveAppPath("/no/such/page"), nullptr);
  // `path` is a C string, so STREQ compares the text and not the pointers.
  EXPECT_STREQ(velmora::resolveAppPath("/no/such/page")->path, "index.html");
}

TEST(EmbeddedAssets, CorruptEntryThrowsInsteadOfServingGarbage) {
  static const unsigned char garbage[] = {0x1f, 0x8b, 0x08, 0x00, 0xde, 0xad, 0xbe, 0xef};
  // The second pointer is one past the last byte, so the entry spans exactly the 8 bytes above.
  const EmbeddedAsset bad{"bad.js", garbage, garbage + sizeof garbage, 100};
  EXPECT_THROW(velmora::inflateAsset(bad), std::runtime_error);
}

TEST(ContentTypes, FollowTheExtensionWithCharsetOnText) {
  // Besides the plain cases, ICON.PNG shows that case is ignored, and dir.d/noext that a dot in a
  // folder name is not taken for an extension. Names without an extension get the general binary
  // type.
  const std::map<std::string, std::string> cases = {
      {"index.html", "text/html; charset=utf-8"},
      {"scripts/app.js", "text/javascript; charset=utf-8"},
      {"engine/module.mjs", "text/javascript; charset=utf-8"},
      {"styles/app.css", "text/css; charset=utf-8"},
      {"endpoints.json", "application/json; charset=utf-8"},
      {"manifest.webmanifest", "application/manifest+json; charset=utf-8"},
      {"images/icon.svg", "image/svg+xml; charset=utf-8"},
      {"LICENSE.md", "text/markdown; charset=utf-8"},
      {"THIRD-PARTY-NOTICES.txt", "text/plain; charset=utf-8"},
      {"images/ICON.PNG", "image/png"},
      {"a.jpg", "image/jpeg"},
      {"a.webp", "image/webp"},
      {"favicon.ico", "image/x-icon"},
      {"fonts/x.woff2", "font/woff2"},
      {"fonts/x.woff", "font/woff"},
      {"fonts/x.ttf", "font/ttf"},
      {"wasm/engine.wasm", "application/wasm"},
      {"fonts/figtree/LICENSE", "application/octet-stream"},
      {"dir.d/noext", "application/octet-stream"},
  };
  for (const auto& [path, type] : cases) EXPECT_EQ(velmora::contentTypeFor(path), type) << path;
}

}  // namespace
