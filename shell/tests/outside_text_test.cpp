// Outside text on its way into an error or a name: stripped of what fakes lines or turns
// text around, cut to length on a character boundary, and with echoed secrets hidden.
#include "core/outside_text.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

using velmora::cleanOutsideText;
using velmora::cutText;
using velmora::hideSecrets;
using velmora::jsonReaderComplaint;
using velmora::outsideErrorText;
using velmora::stripOutsideText;

// Each tab, carriage return, newline, U+2028 or U+2029 turns into one space, so "\r\n" leaves two.
// Other controls and the direction marks vanish without a gap. Bytes that are not valid UTF-8
// become U+FFFD one by one: the three bytes of an encoded surrogate give three marks.
TEST(OutsideText, ControlAndBidiCharactersGoLineBreaksBecomeSpaces) {
  const struct {
    // The case with a NUL passes its length, 12, because a plain literal would end at the NUL. Its
    // literal is split so that \x07 does not swallow the "de" after it as hex digits.
    std::string in, out;
  } cases[] = {
      {"access_denied", "access_denied"},
      {"denied\r\nSet-Cookie: x", "denied  Set-Cookie: x"},
      {"a\tb\u2028c\u2029d", "a b c d"},
      {std::string("nul\0bel\x07"
                   "del\x7f",
                   12),
       "nulbeldel"},
      {"c1\u0085\u009bend", "c1end"},
      {"\u202Egnp.exe", "gnp.exe"},
      {"x\u200E\u200F\u061C\u202A\u202B\u202C\u202D\u2066\u2067\u2068\u2069y", "xy"},
      {"Perdix 2 — Mantas à 18 m", "Perdix 2 — Mantas à 18 m"},
      {"bad \xff\xfe utf8 \xc3", "bad \uFFFD\uFFFD utf8 \uFFFD"},
      {"overlong \xc0\xaf and surrogate \xed\xa0\x80",
       "overlong \uFFFD\uFFFD and surrogate \uFFFD\uFFFD\uFFFD"},
      {"<b onclick=x>markup</b>", "<b onclick=x>markup</b>"},  // the page escapes markup
  };
  for (const auto& c : cases) EXPECT_EQ(stripOutsideText(c.in), c.out) << c.in;
}

// The limit counts characters, not bytes, and the ellipsis uses one of them: "longer" cut to 5
// keeps four letters, while five two-byte letters fit untouched.
TEST(OutsideText, CutsOnCharacterBoundariesWithAnEllipsis) {
  EXPECT_EQ(cutText("short", 5), "short");
  EXPECT_EQ(cutText("longer", 5), "long…");
  EXPECT_EQ(cutText("ééééé", 5), "ééééé");
  EXPECT_EQ(cutText("éééééé", 5), "éééé…");
  EXPECT_EQ(cutText("🐠🐠🐠", 2), "🐠…");
  const std::string name =
      cleanOutsideText(std::string(5000, 'A') + "\u202E", velmora::kOutsideNameChars);
  EXPECT_EQ(name, std::string(velmora::kOutsideNameChars - 1, 'A') + "…");
}

TEST(OutsideText, SecretsAreHiddenAsSentAndAsJsonEscapedThem) {
  // The quote and backslash make the JSON form differ from the raw key, so hiding the raw text
  // alone would miss the escaped copy.
  const std::string key = R"(k3y"with\quote)";
  const std::string escaped = nlohmann::json(key).dump();  // "k3y\"with\\quote"
  const std::string text = "raw " + key + " json " + escaped + " again " + key;
  // The empty secret must be skipped, since an empty string matches at every position.
  const std::string hidden = hideSecrets(text, {key, ""});
  EXPECT_EQ(hidden, R"(raw [hidden] json "[hidden]" again [hidden])");
  // A secret holding a shorter one is hidden whole.
  EXPECT_EQ(hideSecrets("token abcdef", {"abc", "abcdef"}), "token [hidden]");
}

TEST(OutsideText, AnErrorNeverShowsASecretEvenOneSplitByControlsOrPastTheCut) {
  const std::string secret = "s3cr3t-value";
  const std::string split = "s3cr3t\u202E-value";  // joined once the override goes
  // The secret fills characters 481 to 492 of 592, so the text is cut at 500 but the cut alone
  // would not remove the secret.
  const std::string longText = std::string(480, '.') + secret + std::string(100, '.');
  for (const std::string& text : {"echo " + secret, "echo " + split, longText}) {
    const std::string shown = outsideErrorText(text, {secret}, 500);
    // Looking for the first part only also catches a secret that was hidden or cut in part.
    EXPECT_EQ(shown.find("s3cr3t"), std::string::npos) << shown;
  }
}

TEST(OutsideText, TheReadersComplaintLosesWhatItLastRead) {
  try {
    const auto parsed = nlohmann::json::parse(R"({"access_token":"ya29.partial)");
    FAIL() << "parsed " << parsed.dump();
  } catch (const std::exception& e) {
    // Makes sure the raw message does quote the token; without this the check on the complaint
    // could pass for nothing.
    ASSERT_NE(std::string(e.what()).find("ya29"), std::string::npos);
    const std::string complaint = jsonReaderComplaint(e);
    EXPECT_EQ(complaint.find("ya29"), std::string::npos) << complaint;
    EXPECT_NE(complaint.find("parse error"), std::string::npos) << complaint;
  }
}

}  // namespace
