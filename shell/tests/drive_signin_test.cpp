// The sign-in's pure parts: PKCE values against RFC 7636's own example, the consent page's
// address, and how the loopback listener reads a request and what it answers.
#include <gtest/gtest.h>

#include <set>

#include "drive/drive_client.h"
#include "drive/drive_endpoints.h"
#include "drive/loopback_request.h"
#include "drive/oauth_request.h"
#include "drive/pkce.h"

namespace {

using namespace velmora::drive;

// Checks the encoding on fixed inputs first, then the properties of freshly made values, which
// differ on each run.
TEST(DrivePkce, ChallengeMatchesTheRfcExampleAndFreshValuesHaveTheirLengths) {
  // RFC 7636, appendix B.
  EXPECT_EQ(codeChallenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
            "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
  // These two bytes give +/8= in ordinary base64, so they cover both replaced characters and the
  // dropped padding.
  EXPECT_EQ(base64Url(std::string("\xfb\xff", 2)), "-_8");
  EXPECT_EQ(base64Url("abcd"), "YWJjZA");

  std::set<std::string> states;
  for (int i = 0; i < 8; ++i) {
    const auto made = makeSignInSecrets();
    ASSERT_EQ(made.index(), 0u);
    const SignInSecrets& s = std::get<SignInSecrets>(made);
    // Unpadded base64url turns 32 bytes into 43 characters (256 bits at 6 per character, rounded
    // up), and 43 is also the shortest verifier the RFC allows. The challenge is a SHA-256 digest,
    // hence the same length.
    EXPECT_EQ(s.verifier.size(), 43u);
    EXPECT_EQ(s.challenge.size(), 43u);
    // 22 characters is what 16 bytes come to without padding.
    EXPECT_EQ(s.state.size(), 22u);
    EXPECT_EQ(s.challenge, codeChallenge(s.verifier));
    EXPECT_EQ(s.verifier.find_first_not_of(
                  "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
              std::string::npos);
    states.insert(s.state);
  }
  // A set drops duplicates, so eight entries mean that no state was repeated.
  EXPECT_EQ(states.size(), 8u);
}

// The address is compared as a whole, so the order of the pairs counts. In the values a space
// becomes +, a plus becomes %2B and a tilde becomes %7E, while dots, hyphens and underscores stay.
TEST(DriveConsentUrl, PairsInOrderAndFormEncoded) {
  EXPECT_EQ(authorizationUrl("https://accounts.example/o/oauth2/v2/auth", "id 1+x.apps",
                             redirectUri(49152), "CHAL-_", "ST~"),
            "https://accounts.example/o/oauth2/v2/auth?client_id=id+1%2Bx.apps"
            "&redirect_uri=http%3A%2F%2F127.0.0.1%3A49152&response_type=code"
            "&scope=https%3A%2F%2Fwww.googleapis.com%2Fauth%2Fdrive.file&code_challenge=CHAL-_"
            "&code_challenge_method=S256&state=ST%7E&access_type=offline&prompt=consent");
}

TEST(DriveEndpoints, FixedPathsUnderConfiguredOriginsAndOnlyHttpsAway) {
  // The first origin ends in a slash and the second does not; both must give a single slash before
  // the path. The third is plain http, accepted because it is a loopback address.
  velmora::Endpoints e = {{"googleAccounts", "https://a.example/"},
                          {"googleOAuth", "https://o.example"},
                          {"googleApis", "http://127.0.0.1:9000"}};
  const auto made = driveEndpoints(e);
  ASSERT_EQ(made.index(), 0u) << std::get<1>(made);
  const DriveEndpoints& d = std::get<0>(made);
  EXPECT_EQ(d.authorize, "https://a.example/o/oauth2/v2/auth");
  EXPECT_EQ(d.token, "https://o.example/token");
  EXPECT_EQ(d.revoke, "https://o.example/revoke");
  EXPECT_EQ(d.files, "http://127.0.0.1:9000/drive/v3/files");
  EXPECT_EQ(d.upload, "http://127.0.0.1:9000/upload/drive/v3/files");
  EXPECT_EQ(d.about, "http://127.0.0.1:9000/drive/v3/about");

  // Plain http to another host is refused, and the message names the setting at fault.
  e["googleOAuth"] = "http://oauth.example";
  EXPECT_EQ(
      std::get<1>(driveEndpoints(e)),
      "Google Drive endpoint must be an https address (or http on this computer): googleOAuth");
  // With the entry gone, the message says it is not configured, not that its address is
  // unacceptable.
  e.erase("googleOAuth");
  EXPECT_EQ(std::get<1>(driveEndpoints(e)), "Google Drive endpoint is not configured: googleOAuth");
}

TEST(DriveClientFile, NeedsBothTexts) {
  const auto good =
      parseClientFile(R"({"client_id": "a.apps.googleusercontent.com", "client_secret": "s"})");
  ASSERT_EQ(good.index(), 0u);
  EXPECT_EQ(std::get<OAuthClient>(good).id, "a.apps.googleusercontent.com");
  // In order: not an object, cut-off JSON, no secret, a blank id, an id with a line break (\n is a
  // JSON escape inside the raw string), and an id that is a number.
  for (const char* bad :
       {"[]", "{", R"({"client_id": "a"})", R"({"client_id": " ", "client_secret": "s"})",
        R"({"client_id": "a\nb", "client_secret": "s"})",
        R"({"client_id": 1, "client_secret": "s"})"}) {
    ASSERT_EQ(parseClientFile(bad).index(), 1u) << bad;
    // Checks only the common beginning, which names the file.
    EXPECT_EQ(std::get<1>(parseClientFile(bad))
                  .rfind("Google Drive client settings are unusable: drive-client.json: ", 0),
              0u);
  }
}

// Runs raw requests through the three steps in turn: first line, then target, then decoded query
// pairs. Malformed input gives a fallback and not a failure, such as "/" when there is no target.
TEST(DriveLoopbackRequest, RequestLineTargetAndQuery) {
  struct Case {
    std::string raw;
    std::string target;
    std::map<std::string, std::string> query;
  };
  // In the %zz row the bad escape is kept as text, x without an equals sign gets an empty value,
  // and =v is stored under an empty name. Invalid UTF-8 becomes U+FFFD: raw bytes are replaced
  // already in the target, one for each byte in the row with two, while %FF stays as written there
  // and is replaced only once the query decodes it.
  const std::vector<Case> cases = {
      {"GET /?state=s&code=c HTTP/1.1\r\nHost: x\r\n\r\n",
       "/?state=s&code=c",
       {{"state", "s"}, {"code", "c"}}},
      {"GET", "/", {}},  // no target
      {"", "/", {}},
      {"GET /favicon.ico HTTP/1.1\r\n\r\n", "/favicon.ico", {}},  // no query
      {"GET /?code=1&code=2&state=a+b%21 HTTP/1.1\r\n",
       "/?code=1&code=2&state=a+b%21",
       {{"code", "2"}, {"state", "a b!"}}},  // a later pair wins; form decoding
      {"GET /?code=%zz&x&=v HTTP/1.1", "/?code=%zz&x&=v", {{"code", "%zz"}, {"x", ""}, {"", "v"}}},
      {"GET /?code=\xff\xfe HTTP/1.1",
       "/?code=\xEF\xBF\xBD\xEF\xBF\xBD",
       {{"code", "\xEF\xBF\xBD\xEF\xBF\xBD"}}},
      {"GET /?code=%FF HTTP/1.1", "/?code=%FF", {{"code", "\xEF\xBF\xBD"}}},
      {"GET http://127.0.0.1:5/cb?state=s HTTP/1.1",
       "http://127.0.0.1:5/cb?state=s",
       {{"state", "s"}}},
      {"GET  \t /?a=1\nGET /?b=2", "/?a=1", {{"a", "1"}}},        // only the first line counts
      {"GET http://[bad/?a=1 HTTP/1.1", "http://[bad/?a=1", {}},  // unreadable target
  };
  for (const Case& c : cases) {
    const std::string line = requestLine(c.raw);
    EXPECT_EQ(requestTarget(line), c.target) << c.raw;
    EXPECT_EQ(queryPairs(requestTarget(line)), c.query) << c.raw;
  }
  // The carriage return is removed along with the line feed.
  EXPECT_EQ(requestLine("GET / HTTP/1.1\r\nHost: x"), "GET / HTTP/1.1");
}

// The state is looked at before anything else: without a match the request is a stray, even if it
// carries a code. With a match the wait ends, by a code or by a refusal, and a redirect with
// neither is a refusal too.
TEST(DriveLoopbackRequest, OnlyOurStateEndsTheWait) {
  using K = Redirect::Kind;
  struct Case {
    const char* raw;
    K kind;
    const char* value;
  };
  for (const Case& c : std::vector<Case>{
           {"GET /favicon.ico HTTP/1.1\r\n\r\n", K::Stray, ""},
           {"GET /?code=c HTTP/1.1\r\n\r\n", K::Stray, ""},
           {"GET /?state=old&code=c HTTP/1.1\r\n\r\n", K::Stray, ""},
           {"GET /?state=S1&code=c%2Fd HTTP/1.1\r\n\r\n", K::Code, "c/d"},
           {"GET /?state=S1&error=access_denied HTTP/1.1\r\n\r\n", K::Refused,
            "Authorization not granted: access_denied"},
           {"GET /?state=S1 HTTP/1.1\r\n\r\n", K::Refused,
            "Authorization not granted: no code and no error in redirect — unexpected shape"},
       }) {
    const Redirect r = readRedirect(c.raw, "S1");
    EXPECT_EQ(r.kind, c.kind) << c.raw;
    // `value` holds the code for K::Code and the error text otherwise, so strays must have an
    // empty error.
    EXPECT_EQ(c.kind == K::Code ? r.code : r.error, c.value) << c.raw;
  }
}

// The error text comes from the query, so it is decoded and then made fit to show. CR and LF each
// become a space, giving the two spaces in the first case, while the direction controls U+202E and
// U+2066 and the control character 07 are removed. The 5000 letters are cut to 99 plus an
// ellipsis, 100 characters in all.
TEST(DriveLoopbackRequest, AnInjectedErrorIsCutAndLosesLineBreaksAndBidiControls) {
  const struct {
    std::string error;  // as it stands in the query
    std::string shown;
  } cases[] = {
      {"access_denied%0D%0AUse%20this%20account%3A%20evil",
       "access_denied  Use this account: evil"},
      {"%E2%80%AEdeined_ssecca%E2%81%A6%07x", "deined_sseccax"},
      {"%3Cimg%20src%3Dx%20onerror%3Dalert(1)%3E",
       "<img src=x onerror=alert(1)>"},  // escaped by the page
      {std::string(5000, 'e'), std::string(99, 'e') + "…"},
  };
  for (const auto& c : cases) {
    const Redirect r = readRedirect("GET /?state=S1&error=" + c.error + " HTTP/1.1\r\n\r\n", "S1");
    EXPECT_EQ(r.kind, Redirect::Kind::Refused);
    // The failure label is cut to 40 characters so that the 5000-letter case does not flood the
    // output.
    EXPECT_EQ(r.error, "Authorization not granted: " + c.shown) << c.error.substr(0, 40);
  }
}

TEST(DriveLoopbackPages, FixedResponsesWithTheirLength) {
  // std::pair deduces const char* for both texts despite their different lengths, so the two pairs
  // share one type and can stand in one list.
  for (const auto& [page, paragraph] :
       {std::pair{successPage(), "Signed in — you can close this tab and return to the app."},
        std::pair{failurePage(), "Sign-in was not completed. You can close this tab."}}) {
    const size_t split = page.find("\r\n\r\n");
    ASSERT_NE(split, std::string::npos);
    // Skips the four characters of the blank-line separator, leaving exactly the body that
    // Content-Length must describe.
    const std::string body = page.substr(split + 4);
    // The whole head is compared, so an added or reordered header fails here. size() counts bytes,
    // as Content-Length does, which matters because the dash in the success text takes three bytes
    // in UTF-8.
    EXPECT_EQ(page.substr(0, split),
              "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
                  std::to_string(body.size()) + "\r\nConnection: close");
    EXPECT_NE(body.find("<h1>Velmora</h1><p>" + std::string(paragraph) + "</p>"),
              std::string::npos);
    EXPECT_NE(body.find("font-family: sans-serif; padding: 40px"), std::string::npos);
  }
}

}  // namespace
