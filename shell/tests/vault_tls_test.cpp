// Pinning the note vault's certificate: reading what the user pasted, the fingerprint
// against openssl's own, the loopback rule, the stored pins, and the command with the user
// saying yes or no through scripted dialogs. Certificates are made by openssl per test.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "dialogs/scripted_dialogs.h"
#include "test_support.h"
#include "vault_tls/certificate_pem.h"
#include "vault_tls/pinned_certificates.h"
#include "vault_tls/vault_tls_service.h"
#include "vault_tls/vault_tls_texts.h"

namespace {

namespace fs = std::filesystem;
namespace t = velmora::vault_tls_text;
using velmora::CertificatePin;
using velmora::Json;
using velmora::PinnedCertificates;
using velmora::testing_support::slurp;
using velmora::testing_support::spit;
using velmora::testing_support::TempDir;

// One openssl run's output: both texts are the whole files, and the fingerprint is in the
// colon-separated form that the parser's result is compared with, without openssl's label or the
// line end.
struct MadeCertificate {
  std::string pem;
  std::string key;
  std::string sha256;  // as openssl prints it
};

// A self-signed certificate for 127.0.0.1, and openssl's fingerprint of it.
MadeCertificate makeCertificate(const fs::path& dir, const std::string& name) {
  // The .pem, .key and .fp files all share this stem, so two certificates made in one folder need
  // different names or the second would overwrite the first.
  const std::string base = (dir / name).string();
  // The key is left unencrypted (-nodes) so that openssl never stops to ask for a passphrase.
  // Paths stand in single quotes for the shell: spaces are fine, a single quote in the folder's
  // name would end the argument early.
  const std::string make =
      "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 2 "
      "-subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 -keyout '" +
      base + ".key' -out '" + base + ".pem' 2>/dev/null";
  const std::string print =
      "openssl x509 -noout -fingerprint -sha256 -in '" + base + ".pem' > '" + base + ".fp'";
  // EXPECT and not ASSERT, because a gtest ASSERT returns without a value and so cannot stand in a
  // function that returns one. A failed openssl run is recorded and the function goes on.
  EXPECT_EQ(std::system(make.c_str()), 0);
  EXPECT_EQ(std::system(print.c_str()), 0);
  std::string fp = slurp(base + ".fp");
  // openssl prints a label, an equals sign and then the digits, so "sha256 Fingerprint=AB:CD"
  // becomes "AB:CD". Without an equals sign npos + 1 wraps to 0 and the whole text stays.
  fp = fp.substr(fp.find('=') + 1);
  // Cuts the line end: in "AB:CD\n" the last character to keep is at 4, so erasing starts at 5. A
  // text of line ends alone gives npos + 1 = 0 and becomes empty.
  fp.erase(fp.find_last_not_of("\r\n") + 1);
  return {slurp(base + ".pem"), slurp(base + ".key"), fp};
}

// Gives each test its own folder and two unrelated certificates with fresh keys, so a mix-up of
// one with the other shows as a wrong fingerprint.
class VaultTlsTest : public ::testing::Test {
 protected:
  TempDir dir{"velmora-vault-tls"};
  // Members are initialised in the order they are declared, so the folder has to stay above both
  // certificates, which are written into it.
  MadeCertificate a = makeCertificate(dir.path(), "a");
  MadeCertificate b = makeCertificate(dir.path(), "b");
};

TEST_F(VaultTlsTest, ReadsExactlyOneCertificateAndRefusesEverythingElse) {
  ASSERT_NE(a.sha256, b.sha256);
  // Each of the 32 bytes takes two hex digits and a colon, except that the last has no colon: 32 *
  // 3 - 1 = 95 characters.
  ASSERT_EQ(a.sha256.size(), 32 * 3 - 1);
  // Everything below the BEGIN line, END line included. The "no end line" case puts its own BEGIN
  // line in front and cuts this text at the END line, so that only the END line is missing.
  const std::string body = a.pem.substr(a.pem.find('\n') + 1);
  struct Case {
    const char* what;
    std::string text;
    std::string error;  // empty: accepted as certificate a
  };
  // A private key outranks the certificate beside it: the pair is refused with the key's message
  // instead of the certificate being picked out. Two valid certificates get a message of their
  // own, since taking either would be a guess.
  const std::vector<Case> cases = {
      {"one certificate", a.pem, ""},
      {"with text around it and CRLF line ends", "Vault certificate:\r\n" + a.pem + "\r\n\r\n", ""},
      {"two certificates", a.pem + b.pem, t::kSeveral},
      {"certificate and its key", a.pem + a.key, t::kPrivateKey},
      {"the key alone", a.key, t::kPrivateKey},
      {"garbage", "not a certificate at all", t::kNotPem},
      {"a damaged body", "-----BEGIN CERTIFICATE-----\nAAAA!!!!\n-----END CERTIFICATE-----\n",
       t::kNotPem},
      {"no end line", "-----BEGIN CERTIFICATE-----\n" + body.substr(0, body.find("-----END")),
       t::kNotPem},
      {"empty", "", t::kEmpty},
      {"blank", " \n\t\n", t::kEmpty},
  };
  for (const auto& c : cases) {
    const velmora::CertificateResult r = velmora::parseCertificatePem(c.text);
    if (c.error.empty()) {
      // Has to be an ASSERT, as the lines below dereference the certificate, which is there only
      // when parsing succeeded.
      ASSERT_TRUE(r.ok()) << c.what << ": " << r.error;
      EXPECT_EQ(r.certificate->sha256, a.sha256) << c.what;
      // What is kept is the certificate alone, which reads back as itself.
      EXPECT_EQ(r.certificate->pem.find("Vault"), std::string::npos) << c.what;
      EXPECT_EQ(velmora::parseCertificatePem(r.certificate->pem).certificate->sha256, a.sha256)
          << c.what;
    } else {
      EXPECT_FALSE(r.ok()) << c.what;
      EXPECT_EQ(r.error, c.error) << c.what;
    }
  }
  // A known vector, so the format is not only checked against itself.
  EXPECT_EQ(velmora::sha256Fingerprint(""),
            "E3:B0:C4:42:98:FC:1C:14:9A:FB:F4:C8:99:6F:B9:24:27:AE:41:E4:64:9B:93:4C:A4:95:99:1B:"
            "78:52:B8:55");
}

TEST(VaultTlsHosts, OnlyThisComputerCanBePinned) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"127.0.0.1", true},
      {"::1", true},
      {"localhost", true},
      {"LocalHost", true},
      {"127.0.0.2", false},
      {"0.0.0.0", false},
      {"192.168.1.20", false},
      {"localhost.example", false},
      {"", false},
      {"[::1]", false},
      {"127.0.0.1.nip.io", false},
  };
  for (const auto& [host, loopback] : cases)
    EXPECT_EQ(velmora::isLoopbackHost(host), loopback) << host;
}

TEST_F(VaultTlsTest, PinsPersistOnePerHostAndTamperedEntriesAreDropped) {
  const fs::path config = dir.path() / "config";
  const auto parsedA = *velmora::parseCertificatePem(a.pem).certificate;
  const auto parsedB = *velmora::parseCertificatePem(b.pem).certificate;
  {
    // This store lives only inside the block, so the checks after it can draw on nothing but what
    // was written to disk.
    PinnedCertificates pins;
    pins.load(config);
    std::vector<CertificatePin> heard;
    pins.setListener([&](const CertificatePin& p) { heard.push_back(p); });
    const CertificatePin first{"127.0.0.1", parsedA.pem, parsedA.sha256};
    const CertificatePin second{"127.0.0.1", parsedB.pem, parsedB.sha256};
    const CertificatePin other{"localhost", parsedA.pem, parsedA.sha256};
    // pin answers nullopt when the pin was stored and an error when it was not.
    EXPECT_EQ(pins.pin(first), std::nullopt);
    EXPECT_EQ(pins.pin(other), std::nullopt);
    EXPECT_EQ(pins.pin(second), std::nullopt);  // replaces the first
    // The listener hears every stored pin in the order of the calls, a replacement included. Heard
    // are three pins, though only two remain stored.
    EXPECT_EQ(heard, (std::vector<CertificatePin>{first, other, second}));
    EXPECT_EQ(pins.forHost("127.0.0.1"), second);
    EXPECT_EQ(pins.forHost("::1"), std::nullopt);
  }
  PinnedCertificates reread;
  reread.load(config);
  ASSERT_EQ(reread.all().size(), 2u);
  EXPECT_EQ(reread.forHost("127.0.0.1")->sha256, b.sha256);
  EXPECT_EQ(reread.forHost("localhost")->sha256, a.sha256);

  // An entry edited by hand is not trusted: a fingerprint that is not the certificate's,
  // a host beyond this computer, a key in place of a certificate.
  Json stored = Json::parse(slurp(config / "pinned-certificates.json"));
  ASSERT_EQ(stored.size(), 2u);
  // Each added entry has one fault. Two of them use ::1 because it has no valid pin, so wrongly
  // keeping either would show up in forHost.
  stored.push_back({{"host", "::1"}, {"pem", parsedA.pem}, {"sha256", b.sha256}});
  stored.push_back({{"host", "10.0.0.5"}, {"pem", parsedA.pem}, {"sha256", a.sha256}});
  stored.push_back({{"host", "::1"}, {"pem", a.key}, {"sha256", a.sha256}});
  spit(config / "pinned-certificates.json", stored.dump());
  PinnedCertificates checked;
  checked.load(config);
  // The two good entries survive beside the bad ones: loading drops single entries, not the whole
  // file.
  EXPECT_EQ(checked.all().size(), 2u);
  EXPECT_EQ(checked.forHost("::1"), std::nullopt);
  EXPECT_EQ(checked.forHost("10.0.0.5"), std::nullopt);
}

TEST_F(VaultTlsTest, PinThatCannotBeSavedChangesNothing) {
  const fs::path config = dir.path() / "gone";
  PinnedCertificates pins;
  pins.load(config);
  // Removed after load, so that even a folder made by load is gone when pin tries to write. pin
  // has to report the failure and leave both the list in memory and the listener untouched.
  fs::remove_all(config);
  bool heard = false;
  pins.setListener([&](const CertificatePin&) { heard = true; });
  const auto parsed = *velmora::parseCertificatePem(a.pem).certificate;
  EXPECT_TRUE(pins.pin({"127.0.0.1", parsed.pem, parsed.sha256}).has_value());
  EXPECT_TRUE(pins.all().empty());
  EXPECT_FALSE(heard);
}

// The commands over real pins in a temporary folder and scripted answers.
class TrustCommandTest : public VaultTlsTest {
 protected:
  fs::path config = dir.path() / "config";
  fs::path script = dir.path() / "dialogs.json";
  PinnedCertificates pins;

  // Runs one command with a new script, new dialogs and a new service. Only the pins and the
  // dialog log carry over between calls. With the default empty answers, a command that opens a
  // dialog finds none waiting.
  velmora::Outcome call(const std::string& origin, const char* name, const Json& args,
                        const Json& answers = Json::array()) {
    spit(script, answers.dump());
    auto dialogs = velmora::makeScriptedDialogs(script);
    velmora::VaultTlsService service(*dialogs, pins, origin);
    velmora::CommandTable table;
    service.registerCommands(table);
    velmora::testing_support::NullSink sink;
    velmora::CommandContext context{sink};
    return table.dispatch(name, args, context);
  }
  // Reads back the dialogs shown so far in this test, over all calls. No log file means that no
  // dialog was opened.
  std::vector<Json> asked() {
    std::vector<Json> out;
    std::string log = fs::exists(script.string() + ".log") ? slurp(script.string() + ".log") : "";
    // Takes one JSON object per line. For "{}\n{}\n" the line ends are found at 2 and 5, then the
    // search from 6 finds none and the loop stops. Text after the last line end is left out.
    for (size_t at = 0, end; (end = log.find('\n', at)) != std::string::npos; at = end + 1) {
      out.push_back(Json::parse(log.substr(at, end - at)));
    }
    return out;
  }
  void SetUp() override { pins.load(config); }
};

TEST_F(TrustCommandTest, TheUserDecidesAndOnlyAYesIsStored) {
  const std::string origin = "https://127.0.0.1:27124";
  EXPECT_EQ(call(origin, "vault_certificate_status", Json::object()).value, nullptr);

  const auto declined =
      call(origin, "trust_vault_certificate", {{"pem", a.pem}}, {{{"confirm", false}}});
  // Saying no is a normal outcome: the command succeeds with null, and neither the list nor the
  // file changes.
  ASSERT_TRUE(declined.ok) << declined.error;
  EXPECT_EQ(declined.value, nullptr);
  EXPECT_TRUE(pins.all().empty());
  EXPECT_FALSE(fs::exists(config / "pinned-certificates.json"));

  const auto trusted =
      call(origin, "trust_vault_certificate", {{"pem", a.pem}}, {{{"confirm", true}}});
  ASSERT_TRUE(trusted.ok) << trusted.error;
  const Json expected = {{"host", "127.0.0.1"}, {"sha256", a.sha256}};
  EXPECT_EQ(trusted.value, expected);
  EXPECT_EQ(call(origin, "vault_certificate_status", Json::object()).value, expected);
  // A second store reads the file, which shows that the yes reached the disk and not only the
  // shared pins.
  PinnedCertificates reread;
  reread.load(config);
  EXPECT_EQ(reread.forHost("127.0.0.1")->sha256, a.sha256);

  // Both boxes named the place and the fingerprint the user is to compare.
  const auto boxes = asked();
  // One box for the no and one for the yes. The status calls in between opened none.
  ASSERT_EQ(boxes.size(), 2u);
  for (const Json& box : boxes) {
    EXPECT_EQ(box["title"], t::kConfirmTitle);
    EXPECT_EQ(box["confirmLabel"], t::kConfirmLabel);
    const std::string message = box["message"];
    // The box names the port as well, although the pin is kept under the host alone.
    EXPECT_NE(message.find("127.0.0.1:27124"), std::string::npos) << message;
    EXPECT_NE(message.find(a.sha256), std::string::npos) << message;
  }
  // A status for another vault address is not this pin's.
  EXPECT_EQ(call("https://localhost:27124", "vault_certificate_status", Json::object()).value,
            nullptr);
}

// Every call has a yes waiting, so a check made too late would leave both a log line and a pin.
// The empty log and the empty list at the end rule that out for all cases together.
TEST_F(TrustCommandTest, RefusedBeforeAnyoneIsAsked) {
  const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
      {"https://192.168.1.20:27124", a.pem,
       std::string(t::kNotLoopback) + "https://192.168.1.20:27124"},
      {"https://vault.example", a.pem, std::string(t::kNotLoopback) + "https://vault.example"},
      {"http://127.0.0.1:27123", a.pem, std::string(t::kNotHttps) + "http://127.0.0.1:27123"},
      {"", a.pem, t::kNoEndpoint},
      {"https://127.0.0.1:27124", a.pem + a.key, t::kPrivateKey},
      {"https://127.0.0.1:27124", "hello", t::kNotPem},
  };
  for (const auto& [origin, pem, error] : cases) {
    const auto out = call(origin, "trust_vault_certificate", {{"pem", pem}}, {{{"confirm", true}}});
    EXPECT_FALSE(out.ok) << origin;
    EXPECT_EQ(out.error, error) << origin;
    // For an address that can never be pinned, the status is null and not an error.
    EXPECT_EQ(call(origin, "vault_certificate_status", Json::object()).value, nullptr) << origin;
  }
  EXPECT_TRUE(asked().empty());
  EXPECT_TRUE(pins.all().empty());
}

// The brackets belong to the URL only: the pin is stored under "::1", the form isLoopbackHost
// accepts, while the message keeps "[::1]:27124" so that the port stays distinct from the address.
TEST_F(TrustCommandTest, AnIPv6LoopbackVaultIsNamedWithBrackets) {
  const auto out = call("https://[::1]:27124", "trust_vault_certificate", {{"pem", b.pem}},
                        {{{"confirm", true}}});
  ASSERT_TRUE(out.ok) << out.error;
  EXPECT_EQ(out.value, (Json{{"host", "::1"}, {"sha256", b.sha256}}));
  const std::string message = asked().at(0)["message"];
  EXPECT_NE(message.find("[::1]:27124"), std::string::npos) << message;
}

}  // namespace
