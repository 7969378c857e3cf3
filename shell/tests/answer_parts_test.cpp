/*
 * Checks how splitArrayAnswer cuts a JSON array answer into parts of a wanted size, using the item
 * ends recorded while the array text was built. Parts are parsed separately and joined again,
 * which must give back the original list. Other cases cover the wrapper text around a part,
 * answers for which no parts are returned, and a real folder listing.
 */
#include "core/answer_parts.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "files/files.h"
#include "files/scope.h"

#include "test_support.h"

namespace fs = std::filesystem;
using velmora::Json;
using velmora::Outcome;
using velmora::splitArrayAnswer;

using namespace velmora::testing_support;

namespace {

// A JSON array answer built the way the listing builds one, with its item ends.
Outcome arrayOf(const std::vector<Json>& items) {
  std::string text = "[";
  // Each end is the offset just past an item, before the comma or closing bracket. For "a" and "b"
  // the text is ["a","b"] and the ends are 4 and 8.
  std::vector<size_t> ends;
  for (const Json& item : items) {
    // Length 1 means only the opening bracket is there, so the first item gets no comma.
    if (text.size() > 1) text += ',';
    text += item.dump();
    ends.push_back(text.size());
  }
  text += ']';
  return Outcome::successJsonArray(std::move(text), std::move(ends));
}

// Parses every part by itself, so a cut inside an item fails here instead of being hidden by
// gluing the texts together.
Json joined(const std::vector<std::string>& parts) {
  Json all = Json::array();
  for (const std::string& part : parts) {
    const Json items = Json::parse(part);
    EXPECT_TRUE(items.is_array()) << part;
    for (const Json& item : items) all.push_back(item);
  }
  return all;
}

TEST(AnswerParts, CutOnlyBetweenItemsAndJoinBackToTheWholeList) {
  std::vector<Json> items;
  // The filler runs 0, 7, 14 up to 49 characters, then wraps to 6, so the cuts fall at uneven
  // places.
  for (int i = 0; i < 40; ++i) {
    // Varied sizes, with commas, brackets and escapes inside the texts.
    items.push_back({{"name", "n" + std::to_string(i) + ".md"},
                     {"content", std::string(static_cast<size_t>(i * 7 % 50), 'x') + "\"],[{\\,\n"}});
  }
  items.push_back({{"name", "big.md"}, {"content", std::string(500, 'y')}});  // larger than a part alone
  items.push_back(Json::array({1, 2, 3}));
  const Outcome whole = arrayOf(items);

  for (const size_t partBytes : {size_t{1}, size_t{64}, size_t{300}, size_t{1000}}) {
    const std::vector<std::string> parts = splitArrayAnswer(whole, "", "", partBytes);
    ASSERT_GE(parts.size(), 2u) << partBytes;
    EXPECT_EQ(joined(parts), Json(items)) << partBytes;
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
      // Every part but the last holds at least a part's worth of items (and its brackets).
      EXPECT_GE(parts[i].size(), std::min(partBytes, whole.jsonText->size()) + 2) << partBytes << " part " << i;
    }
    // With a size of 1 any item fills a part alone, so the 42 items must give 42 parts.
    if (partBytes == 1) {
      EXPECT_EQ(parts.size(), items.size());
    }
  }
}

TEST(AnswerParts, EachPartIsWrappedWithoutChangingIt) {
  const Outcome whole = arrayOf({"a", "b", "c"});
  const std::vector<std::string> parts = splitArrayAnswer(whole, "f({\"items\":", "});", 1);
  EXPECT_EQ(parts, (std::vector<std::string>{"f({\"items\":[\"a\"]});", "f({\"items\":[\"b\"]});",
                                             "f({\"items\":[\"c\"]});"}));
}

TEST(AnswerParts, AnswersThatGoOverWhole) {
  const Outcome small = arrayOf({"a", "b"});
  // The limit equals the length of the whole text, the largest answer that must still not be
  // split.
  EXPECT_TRUE(splitArrayAnswer(small, "", "", small.jsonText->size()).empty()) << "fits in one part";
  // "a" takes 3 bytes, short of 50, so the first part would only be full after the last item and
  // would hold the whole list.
  const Outcome lastIsBig = arrayOf({"a", std::string(100, 'b')});
  EXPECT_TRUE(splitArrayAnswer(lastIsBig, "", "", 50).empty()) << "only the last item reaches a part's size";

  // Item ends are set by hand so that the refusal rests on the failure itself and not on missing
  // ends.
  Outcome failed = Outcome::failure("Refused");
  failed.itemEnds = {1};
  const std::pair<const char*, Outcome> cases[] = {
      {"no item ends", Outcome::successJsonText(*small.jsonText)},
      {"a JSON value", Outcome::success(Json::array({"a", "b"}))},
      {"a failure", failed},
  };
  for (const auto& [label, outcome] : cases) EXPECT_TRUE(splitArrayAnswer(outcome, "", "", 1).empty()) << label;
}

TEST(AnswerParts, AFolderListingSplitsIntoItsNotes) {
  TempDir tmp;
  const fs::path dives = tmp.path() / "Dives";
  fs::create_directories(dives);
  for (int i = 0; i < 25; ++i) {
    // The front matter holds an escaped quote followed by a bracket, and the text has multi-byte
    // characters, so a cut guided by punctuation or splitting a character would break the parse.
    spit(dives / ("dive-" + std::to_string(i) + ".md"),
         "---\nsite: \"Blåvand, \\\"]\"\n---\n" + std::string(static_cast<size_t>(i * 13), 'z') + "\n🐢\n");
  }
  spit(dives / "empty.md", "");
  velmora::FolderScope scope;
  scope.addRoot(dives.string());

  const Outcome listing = velmora::listMdFiles(scope, dives.string());
  ASSERT_TRUE(listing.ok) << listing.error;
  // The 25 dives and the empty note: a file without content still counts as an item.
  ASSERT_EQ(listing.itemEnds.size(), 26u);
  const std::vector<std::string> parts = splitArrayAnswer(listing, "", "", 100);
  EXPECT_GT(parts.size(), 5u);
  EXPECT_EQ(joined(parts), Json::parse(*listing.jsonText));
}

}  // namespace
