// A token endpoint or Drive that echoes back what it was sent, in every kind of answer:
// no error text the page can show holds the refresh token, the client secret, the
// authorisation code, the code verifier or the access token, in any form they travelled in.
#include <gtest/gtest.h>

#include <map>

#include "drive/drive_session.h"
#include "drive/token_answer.h"
#include "http/url_text.h"

namespace {

using namespace velmora::drive;
using velmora::http::Answer;
using velmora::http::Request;
using velmora::platform::SecretResult;

// Each secret holds a marker that must never show, and characters that a form or a JSON
// writer changes on the way.
const std::string kRefresh = "1//0g-RTOKEN7f3a/x+y=z\"q";
const std::string kAccess = "ya29.ATOKEN55e0\\w";
const std::string kClientSecret = "GOCSPX-CSECRET91bd~ &";
const std::string kCode = "4/0A-CODE6c1d";
const std::string kVerifier = "VERIFIER2b8e-abcdefghijklmnopqrstuvwxyz0123456789";
const char* kMarkers[] = {"RTOKEN7f3a", "ATOKEN55e0", "CSECRET91bd", "CODE6c1d", "VERIFIER2b8e"};

void expectNoSecret(const std::string& error, const std::string& kind) {
  EXPECT_FALSE(error.empty()) << kind;
  for (const char* marker : kMarkers)
    EXPECT_EQ(error.find(marker), std::string::npos) << kind << ": " << error;
}

// Everything a request carried, as the server saw it (the form as it came) and as it
// decoded it (`plain`: the secrets in it).
std::string whatWasSent(const Request& request, const std::vector<std::string>& plain) {
  std::string all = request.body;
  for (const auto& [name, value] : request.headers) all += " " + name + ": " + value;
  for (const std::string& secret : plain) all += " " + secret;
  return all;
}

// The kinds of answer, each echoing the request.
enum class Echo { SendFailure, NotJson, CutJson, Refused400, Refused401, Busy500 };
const Echo kEchoes[] = {Echo::SendFailure, Echo::NotJson,    Echo::CutJson,
                        Echo::Refused400,  Echo::Refused401, Echo::Busy500};

Answer echo(Echo kind, const Request& request, const std::vector<std::string>& plain) {
  const std::string sent = whatWasSent(request, plain);
  const std::string json = nlohmann::json({{"error", "invalid_grant"}, {"echo", sent}}).dump();
  switch (kind) {
    case Echo::SendFailure:
      return {"Error receiving data: " + sent, 0, {}};
    case Echo::NotJson:
      return {std::nullopt, 200, "<html>" + sent + "</html>"};
    case Echo::CutJson:  // the reader would quote the half-read string
      return {std::nullopt, 200, "{\"echo\":\"" + sent};
    case Echo::Refused400:
      return {std::nullopt, 400, json};
    case Echo::Refused401:
      return {std::nullopt, 401,
              nlohmann::json({{"error", "invalid_client"}, {"echo", sent}}).dump()};
    case Echo::Busy500:
      return {std::nullopt, 500, json};
  }
  return {};
}

struct MapBackend : velmora::platform::SecretBackend {
  SecretResult store(const std::string& account, const std::string&,
                     const std::string& secret) override {
    secrets[account] = secret;
    return SecretResult::ok();
  }
  SecretResult lookup(const std::string& account) override {
    const auto it = secrets.find(account);
    return it == secrets.end() ? SecretResult::ok() : SecretResult::ok(it->second);
  }
  SecretResult clear(const std::string& account) override {
    secrets.erase(account);
    return SecretResult::ok();
  }
  std::map<std::string, std::string> secrets;
};

struct EchoingDrive {
  Echo kind = Echo::SendFailure;
  std::vector<std::string> plain;
  GDriveState state;
  MapBackend backend;
  TokenStore store{backend};
  DriveSession session{
      state,
      store,
      [this](const Request& r) { return echo(kind, r, plain); },
      DriveEndpoints{"https://a.test/o/oauth2/v2/auth", "https://o.test/token",
                     "https://o.test/revoke", "https://d.test/drive/v3/files",
                     "https://d.test/upload/drive/v3/files", "https://d.test/drive/v3/about"},
      [] {
        return std::variant<OAuthClient, std::string>(OAuthClient{"id.apps", kClientSecret});
      },
      [] { return std::uint64_t{1'800'000'000}; }};
};

TEST(DriveSecrets, ARefreshNeverQuotesTheRefreshTokenOrTheClientSecret) {
  for (Echo kind : kEchoes) {
    EchoingDrive drive;
    drive.kind = kind;
    drive.plain = {kRefresh, kClientSecret};
    ASSERT_FALSE(drive.store.save({"old-access", kRefresh, 0, "scope"}));
    const auto token = validAccessToken(drive.session);
    ASSERT_TRUE(std::holds_alternative<Fail>(token));
    expectNoSecret(std::get<Fail>(token).text, "refresh " + std::to_string(static_cast<int>(kind)));
  }
}

TEST(DriveSecrets, DriveRequestsNeverQuoteTheAccessToken) {
  for (Echo kind : kEchoes) {
    EchoingDrive drive;
    drive.kind = kind;
    drive.plain = {kAccess};
    for (const auto& body : {std::optional<std::string>(), std::optional<std::string>("{}")}) {
      const auto answer = driveJson(drive.session, "https://d.test/drive/v3/files", kAccess, body);
      ASSERT_TRUE(std::holds_alternative<Fail>(answer));
      expectNoSecret(std::get<Fail>(answer).text,
                     "drive " + std::to_string(static_cast<int>(kind)));
    }
  }
}

TEST(DriveSecrets, ACodeExchangeNeverQuotesTheCodeTheVerifierOrTheClientSecret) {
  Request request;
  request.body = velmora::http::formBody(
      {{"client_secret", kClientSecret}, {"code", kCode}, {"code_verifier", kVerifier}});
  for (Echo kind : kEchoes) {
    const Answer answer = echo(kind, request, {kClientSecret, kCode, kVerifier});
    const ExchangeReading r =
        readExchange(answer.failure, answer.status, answer.body, {kClientSecret, kCode, kVerifier});
    ASSERT_TRUE(r.error);
    expectNoSecret(*r.error, "exchange " + std::to_string(static_cast<int>(kind)));
  }
}

}  // namespace
