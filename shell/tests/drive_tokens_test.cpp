// The token endpoint's answers and the record: what a code exchange and a refresh come to
// (and which refusals forget the grant), the record's JSON, and the refresh margin.
#include <gtest/gtest.h>

#include "drive/token_answer.h"

namespace {

using namespace velmora::drive;

// The scope the tests expect back when an answer's own scope is absent or is not a string, and the
// scope saved in the record test.
const std::string kScope = "https://www.googleapis.com/auth/drive.file";

// Each row gives readExchange no transport failure, so the outcome rests on the status and body
// alone. With status 200, a missing access token or refresh token is an error. The 302 row carries
// both tokens and is still rejected, so a complete-looking body does not make up for the status.
TEST(DriveTokenAnswer, CodeExchangeReading) {
  struct Case {
    unsigned status;
    std::string body;
    std::optional<std::string> error;
    std::uint64_t lifetime;
    std::string scope;
  };
  // Left without braces so that each row can add its own fields and the closing brace.
  const std::string tokens = R"("access_token": "A", "refresh_token": "R")";
  // An integer lifetime of zero or more is taken as it stands, so 0 stays 0. A negative,
  // fractional, quoted or missing one becomes 3600: -5, 3599.5 and "3599" all read as an hour.
  const std::vector<Case> cases = {
      {200, "{" + tokens + R"(, "expires_in": 3599, "scope": "s1"})", std::nullopt, 3599, "s1"},
      {200, "{" + tokens + R"(, "expires_in": 0})", std::nullopt, 0, kScope},
      {200, "{" + tokens + R"(, "expires_in": -5})", std::nullopt, 3600, kScope},
      {200, "{" + tokens + R"(, "expires_in": 3599.5})", std::nullopt, 3600, kScope},
      {200, "{" + tokens + R"(, "expires_in": "3599"})", std::nullopt, 3600, kScope},
      {200, "{" + tokens + R"(, "scope": 7})", std::nullopt, 3600, kScope},
      {200, R"({"refresh_token": "R"})", "token response had no access_token", 3600, kScope},
      {200, R"({"access_token": "A", "expires_in": 10})",
       "Google did not return a refresh_token — access_type=offline + prompt=consent should force "
       "one; try "
       "connecting again",
       10, kScope},
      {400, R"({"error": "invalid_grant"})",
       R"(Token exchange rejected: {"error":"invalid_grant"})", 3600, ""},
      {302, R"({"access_token": "A", "refresh_token": "R"})",
       R"(Token exchange rejected: {"access_token":"A","refresh_token":"R"})", 3600, ""},
  };
  for (const Case& c : cases) {
    const ExchangeReading r = readExchange(std::nullopt, c.status, c.body);
    EXPECT_EQ(r.error, c.error) << c.body;
    // Lifetime and scope are compared for 200 answers only, so the values in the 400 and 302 rows
    // are placeholders.
    if (c.status == 200) {
      EXPECT_EQ(r.lifetime, c.lifetime) << c.body;
      EXPECT_EQ(r.scope, c.scope) << c.body;
    }
  }
  // What a failed answer held, for revoking.
  const ExchangeReading noRefresh = readExchange(std::nullopt, 200, R"({"access_token": "A"})");
  // The access token is filled in although the reading also carries an error, so a caller must
  // check the error before using it.
  EXPECT_EQ(noRefresh.accessToken, "A");
  EXPECT_EQ(noRefresh.refreshToken, std::nullopt);

  // A transport failure is reported ahead of the status and body; the empty body here does not
  // turn into a parse error.
  EXPECT_EQ(readExchange(std::string("connection refused"), 0, "").error,
            "token endpoint request failed: connection refused");
}

TEST(DriveTokenAnswer, ParseErrorsNeverQuoteTheAnswer) {
  // A cut-off answer: the reader's own message would quote the half-read token.
  const ExchangeReading r = readExchange(std::nullopt, 200, R"({"access_token":"ya29.secret-part)");
  ASSERT_TRUE(r.error);
  // Searching backwards from position 0 can match only at the start, so this is a "begins with"
  // check. The parser's wording after the prefix is left open.
  EXPECT_EQ(r.error->rfind("could not parse token endpoint response: ", 0), 0u) << *r.error;
  EXPECT_EQ(r.error->find("ya29"), std::string::npos) << *r.error;
  const auto record = parseRecord(R"({"access_token":"ya29.secret-part)");
  // Index 0 holds a TokenRecord and index 1 an error text. The assertion stops the test before
  // std::get would throw on the wrong one.
  ASSERT_EQ(record.index(), 1u);
  EXPECT_EQ(std::get<1>(record).rfind("stored Google Drive token record was not valid JSON: ", 0),
            0u);
  EXPECT_EQ(std::get<1>(record).find("ya29"), std::string::npos) << std::get<1>(record);
}

// The error code decides, not the status: 401 with invalid_grant is Revoked, while 401 with
// invalid_client is Kept.
TEST(DriveTokenAnswer, OnlyARefusedGrantForgetsTheRecord) {
  using K = RefreshReading::Kind;
  struct Case {
    std::optional<std::string> failure;
    unsigned status;
    std::string body;
    K kind;
    // Empty in the Renewed row and the "<html>" row, whose errors are not compared with it.
    std::string error;
  };
  const std::vector<Case> cases = {
      {std::nullopt, 200, R"({"access_token": "N", "expires_in": 100})", K::Renewed, ""},
      {std::nullopt, 400, R"({"error": "invalid_grant"})", K::Revoked,
       R"(Google Drive access needs to be reconnected: {"error":"invalid_grant"})"},
      {std::nullopt, 401,
       R"({"error": "invalid_grant", "error_description": "Token has been expired or revoked."})",
       K::Revoked,
       R"(Google Drive access needs to be reconnected: {"error":"invalid_grant","error_description":"Token has been expired or revoked."})"},
      {std::nullopt, 503, R"({"error": "backend_error"})", K::Kept,
       R"(Google Drive access could not be renewed just now — try again shortly: HTTP 503 — {"error":"backend_error"})"},
      {std::nullopt, 429, "{}", K::Kept,
       "Google Drive access could not be renewed just now — try again shortly: HTTP 429 — {}"},
      {std::nullopt, 401, R"({"error": "invalid_client"})", K::Kept,
       "Google Drive refused to renew access with this build's OAuth client (still connected; "
       "check the client "
       R"(settings, or reconnect): HTTP 401 — {"error":"invalid_client"})"},
      {std::nullopt, 400, R"({"error": "unauthorized_client"})", K::Kept,
       "Google Drive refused to renew access with this build's OAuth client (still connected; "
       "check the client "
       R"(settings, or reconnect): HTTP 400 — {"error":"unauthorized_client"})"},
      {std::nullopt, 500, "<html>", K::Kept, ""},
      {std::string("timed out"), 0, "", K::Kept, "token endpoint request failed: timed out"},
      {std::nullopt, 200, R"({"expires_in": 100})", K::Kept,
       "refresh response had no access_token"},
  };
  for (const Case& c : cases) {
    const RefreshReading r = readRefresh(c.failure, c.status, c.body);
    EXPECT_EQ(r.kind, c.kind) << c.status << " " << c.body;
    if (c.body == "<html>") {
      EXPECT_EQ(r.error.rfind("could not parse token endpoint response: ", 0), 0u);
    } else if (c.kind != K::Renewed) {
      EXPECT_EQ(r.error, c.error);
    }
  }
  const RefreshReading renewed =
      readRefresh(std::nullopt, 200, R"({"access_token": "N", "refresh_token": "R2"})");
  // A replacement refresh token is passed on when the answer has one, and the missing expires_in
  // reads as 3600.
  EXPECT_EQ(renewed.accessToken, "N");
  EXPECT_EQ(renewed.refreshToken, "R2");
  EXPECT_EQ(renewed.lifetime, 3600u);
}

TEST(DriveTokenRecord, CompactWithKeysInOrderAndReadBack) {
  // The quote must come out escaped and the slash must not, which the exact text below pins.
  const TokenRecord record{"a\"1", "r/2", 1765800000, kScope};
  const std::string text = recordJson(record);
  EXPECT_EQ(text,
            R"({"access_token":"a\"1","refresh_token":"r/2","expires_at":1765800000,"scope":")" +
                kScope + "\"}");
  const auto back = parseRecord(text);
  ASSERT_EQ(back.index(), 0u);
  EXPECT_EQ(std::get<TokenRecord>(back).refreshToken, "r/2");
  EXPECT_EQ(std::get<TokenRecord>(back).expiresAt, 1765800000u);
  // Well-formed JSON that lacks fields gets the same error prefix as broken JSON.
  EXPECT_EQ(std::get<1>(parseRecord(R"({"access_token":"a"})"))
                .rfind("stored Google Drive token record was not valid JSON: ", 0),
            0u);
}

// Exactly 300 seconds left still renews; 301 is the first that does not. An expiry already past
// must renew too, although the times are unsigned and expiry minus now would wrap to a huge
// number.
TEST(DriveTokenRecord, RenewedWhenFewerThan300SecondsRemain) {
  const std::uint64_t now = 1765800000;
  EXPECT_TRUE(needsRefresh(now, now + 299));
  EXPECT_TRUE(needsRefresh(now, now + 300));
  EXPECT_FALSE(needsRefresh(now, now + 301));
  EXPECT_TRUE(needsRefresh(now, now - 10));
}

}  // namespace
