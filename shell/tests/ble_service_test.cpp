// The Bluetooth commands over a scripted central: argument checks, the devices map, the
// one session, and the messages a connection's channel carries.
#include "bluetooth/ble_service.h"

#include <gtest/gtest.h>

#include "bluetooth/ble_args.h"
#include "bluetooth/ble_texts.h"

namespace {

using velmora::BleBytes;
using velmora::BleCentral;
using velmora::BleConnection;
using velmora::BleLink;
using velmora::BlePacketSink;
using velmora::BlePeripheral;
using velmora::BleResult;
using velmora::BleService;
using velmora::CommandContext;
using velmora::CommandTable;
using velmora::EventSink;
using velmora::Json;
using velmora::Outcome;
namespace text = velmora::ble_text;

const std::string kShearwater = "fe25c237-0ece-443c-b0aa-e02033e7029d";
const std::string kSuunto = "98ae7120-e62e-11e3-badd-0002a5d5c51b";

// What the central was asked, in order, across every link it made.
struct Journal {
  std::vector<std::string> calls;
};

class ScriptedLink final : public BleLink {
 public:
  ScriptedLink(Journal& j, std::string handle, std::shared_ptr<BlePacketSink> sink)
      : journal_(j), handle_(std::move(handle)), sink(std::move(sink)) {}
  std::optional<std::string> write(const BleBytes& data) override {
    journal_.calls.push_back("write " + handle_ + " " + std::to_string(data.size()));
    return writeError;
  }
  void release() override {
    journal_.calls.push_back("release " + handle_);
    sink->ended();
  }
  std::optional<std::string> writeError;

 private:
  Journal& journal_;
  std::string handle_;

 public:
  std::shared_ptr<BlePacketSink> sink;
};

class ScriptedCentral final : public BleCentral {
 public:
  explicit ScriptedCentral(Journal& j) : journal_(j) {}
  std::optional<std::string> adapterProblem() override { return problem; }
  BleResult<std::vector<BlePeripheral>> scan(const std::vector<std::string>& services,
                                             std::chrono::milliseconds listen) override {
    std::string line = "scan " + std::to_string(listen.count());
    for (const auto& s : services) line += " " + s;
    journal_.calls.push_back(line);
    if (scanError) return BleResult<std::vector<BlePeripheral>>::fail(*scanError);
    return BleResult<std::vector<BlePeripheral>>::ok(nearby);
  }
  BleResult<BleConnection> connect(const std::string& handle, const std::string& service,
                                   std::shared_ptr<BlePacketSink> sink) override {
    journal_.calls.push_back("connect " + handle + " " + service);
    if (connectError) return BleResult<BleConnection>::fail(*connectError);
    auto link = std::make_unique<ScriptedLink>(journal_, handle, sink);
    lastLink = link.get();
    return BleResult<BleConnection>::ok(BleConnection{std::move(link), std::nullopt});
  }
  void shutdown() override { journal_.calls.push_back("shutdown"); }

  std::optional<std::string> problem;
  std::optional<std::string> scanError;
  std::optional<std::string> connectError;
  std::vector<BlePeripheral> nearby;
  ScriptedLink* lastLink = nullptr;

 private:
  Journal& journal_;
};

struct Recorder : EventSink {
  void emit(const std::string&, const Json&) override {}
  void sendOnChannel(long long channel, const Json& message) override {
    messages.push_back({channel, message});
  }
  std::vector<std::pair<long long, Json>> messages;
};

class BleCommands : public ::testing::Test {
 protected:
  BleCommands() {
    auto owned = std::make_unique<ScriptedCentral>(journal);
    central = owned.get();
    service = std::make_unique<BleService>(std::move(owned));
    service->registerCommands(table);
  }
  Outcome call(std::string_view name, const Json& args = Json::object()) {
    CommandContext context{events};
    return table.dispatch(name, args, context);
  }
  Outcome scanFor(const std::vector<std::string>& services) {
    return call("ble_scan", {{"services", services}, {"timeoutMs", 4000}});
  }
  Outcome connect(const std::string& id, long long channel = 7) {
    return call("ble_connect", {{"id", id}, {"onPacket", {{"__channel", channel}}}});
  }

  Journal journal;
  ScriptedCentral* central = nullptr;
  std::unique_ptr<BleService> service;
  CommandTable table;
  Recorder events;
};

TEST_F(BleCommands, AvailableFollowsTheAdapter) {
  EXPECT_EQ(call("ble_available").value, true);
  central->problem = text::kNoAdapter;
  const Outcome out = call("ble_available");
  EXPECT_TRUE(out.ok);
  EXPECT_EQ(out.value, false);
}

TEST_F(BleCommands, ScanMatchesTheFirstRequestedServiceAndNamesTheNameless) {
  central->nearby = {
      {"AA:01", "/dev1", std::string("Perdix 2 12345678"), {kShearwater}},
      {"AA:02", "/dev2", std::nullopt, {kSuunto, kShearwater}},
      {"AA:03", "/dev3", std::string("Kettle"), {"0000180f-0000-1000-8000-00805f9b34fb"}},
      {"AA:04", "/dev4", std::string("Nothing advertised"), {}},
  };
  const Outcome out = scanFor({kShearwater, kSuunto});
  ASSERT_TRUE(out.ok) << out.error;
  EXPECT_EQ(
      out.value.dump(),
      Json::array({
                      {{"id", "AA:01"}, {"name", "Perdix 2 12345678"}, {"service", kShearwater}},
                      {{"id", "AA:02"}, {"name", text::kDefaultName}, {"service", kShearwater}},
                  })
          .dump());
  // The request order decides, not the device's.
  const Outcome reversed = scanFor({kSuunto, kShearwater});
  EXPECT_EQ(reversed.value[1]["service"], kSuunto);
  // No services asked for: nothing matches.
  EXPECT_EQ(scanFor({}).value, Json::array());
}

TEST_F(BleCommands, ScanHandsTheCentralNormalisedServicesAndAClampedTime) {
  const struct {
    Json timeoutMs;
    long long listened;
  } cases[] = {{4000, 4000},
               {0, velmora::kBleMinListen.count()},
               {-5, velmora::kBleMinListen.count()},
               {1e12, velmora::kBleMaxListen.count()},
               {1234.9, 1234}};
  for (const auto& c : cases) {
    journal.calls.clear();
    ASSERT_TRUE(call("ble_scan", {{"services", {"{FE25C237-0ECE-443C-B0AA-E02033E7029D}"}},
                                  {"timeoutMs", c.timeoutMs}})
                    .ok);
    EXPECT_EQ(journal.calls,
              std::vector<std::string>{"scan " + std::to_string(c.listened) + " " + kShearwater})
        << c.timeoutMs;
  }
}

TEST_F(BleCommands, MalformedOrTooManyServicesFailBeforeAnyScan) {
  const std::vector<std::vector<std::string>> refused = {
      {kShearwater, "fe25c237-0ece-443c-b0aa-e02033e7029"},
      {"not a uuid"},
      {std::vector<std::string>(velmora::kBleMaxServices + 1, kShearwater)},
  };
  for (const auto& services : refused) {
    const Outcome out = scanFor(services);
    EXPECT_FALSE(out.ok);
    EXPECT_FALSE(out.error.empty());
  }
  EXPECT_TRUE(journal.calls.empty());
}

TEST_F(BleCommands, ScanErrorsReachThePageUnchanged) {
  central->scanError = std::string(text::kScanStart) + "Operation already in progress";
  EXPECT_EQ(scanFor({kShearwater}).error, *central->scanError);
}

TEST_F(BleCommands, ConnectOnlyToDevicesOfTheLatestScan) {
  central->nearby = {{"AA:01", "/dev1", std::string("Perdix"), {kShearwater}}};
  ASSERT_TRUE(scanFor({kShearwater}).ok);
  for (const std::string& id :
       std::vector<std::string>{"AA:02", "", std::string(500, 'A'), "/dev1"}) {
    EXPECT_EQ(connect(id).error, text::kOutOfRange) << id;
  }
  central->nearby.clear();
  ASSERT_TRUE(scanFor({kShearwater}).ok);
  EXPECT_EQ(connect("AA:01").error, text::kOutOfRange);
  EXPECT_EQ(journal.calls.size(), 2u);  // the two scans, no connect
}

TEST_F(BleCommands, ASessionWritesUntilItIsReleased) {
  central->nearby = {{"AA:01", "/dev1", std::string("Perdix 2"), {kShearwater}}};
  ASSERT_TRUE(scanFor({kShearwater}).ok);
  EXPECT_EQ(call("ble_write", {{"data", {1}}}).error, text::kNotConnected);
  EXPECT_TRUE(call("ble_disconnect").ok);

  const Outcome connected = connect("AA:01");
  ASSERT_TRUE(connected.ok) << connected.error;
  EXPECT_EQ(connected.value,
            Json({{"id", "AA:01"}, {"name", "Perdix 2"}, {"service", kShearwater}}));
  EXPECT_TRUE(call("ble_write", {{"data", Json::array({1, 2, 3})}}).ok);
  central->lastLink->writeError = "Not connected";
  EXPECT_EQ(call("ble_write", {{"data", {9}}}).error, "Not connected");
  EXPECT_TRUE(call("ble_disconnect").ok);
  EXPECT_TRUE(call("ble_disconnect").ok);
  EXPECT_EQ(call("ble_write", {{"data", {1}}}).error, text::kNotConnected);
  EXPECT_EQ(journal.calls,
            (std::vector<std::string>{"scan 4000 " + kShearwater, "connect /dev1 " + kShearwater,
                                      "write /dev1 3", "write /dev1 1", "release /dev1"}));
}

TEST_F(BleCommands, WriteSizesAreChecked) {
  central->nearby = {{"AA:01", "/dev1", std::nullopt, {kShearwater}}};
  ASSERT_TRUE(scanFor({kShearwater}).ok);
  ASSERT_TRUE(connect("AA:01").ok);
  const struct {
    size_t size;
    bool ok;
  } cases[] = {
      {0, false}, {1, true}, {velmora::kBleMaxWrite, true}, {velmora::kBleMaxWrite + 1, false}};
  for (const auto& c : cases) {
    const Outcome out = call("ble_write", {{"data", Json(std::vector<int>(c.size, 0xC0))}});
    EXPECT_EQ(out.ok, c.ok) << c.size << " " << out.error;
  }
}

TEST_F(BleCommands, ConnectingAgainReleasesTheOldSessionFirst) {
  central->nearby = {{"AA:01", "/dev1", std::nullopt, {kShearwater}},
                     {"AA:02", "/dev2", std::nullopt, {kSuunto}}};
  ASSERT_TRUE(scanFor({kShearwater, kSuunto}).ok);
  ASSERT_TRUE(connect("AA:01", 1).ok);
  ASSERT_TRUE(connect("AA:02", 2).ok);
  EXPECT_EQ(std::vector<std::string>(journal.calls.begin() + 1, journal.calls.end()),
            (std::vector<std::string>{"connect /dev1 " + kShearwater, "release /dev1",
                                      "connect /dev2 " + kSuunto}));
  // The old channel heard its end; the new one is open.
  ASSERT_EQ(events.messages.size(), 1u);
  EXPECT_EQ(events.messages[0].first, 1);
  EXPECT_EQ(events.messages[0].second, velmora::bleClosedMessage());
  // A failed connect leaves no session.
  central->connectError = std::string(text::kConnect) + "Page Timeout";
  EXPECT_EQ(connect("AA:01", 3).error, *central->connectError);
  EXPECT_EQ(call("ble_write", {{"data", {1}}}).error, text::kNotConnected);
}

TEST_F(BleCommands, EveryPacketIsItsOwnMessageAndTheEndIsToldOnce) {
  central->nearby = {{"AA:01", "/dev1", std::nullopt, {kShearwater}}};
  ASSERT_TRUE(scanFor({kShearwater}).ok);
  ASSERT_TRUE(connect("AA:01", 42).ok);
  const std::vector<BleBytes> packets = {
      {0x01, 0xFF}, {0x01, 0xFF}, {}, {0xC0}, {0x00, 0x80, 0x7F}};
  for (const auto& p : packets) central->lastLink->sink->packet(p);
  central->lastLink->sink->ended();
  central->lastLink->sink->packet({0x55});  // after the end: dropped
  ASSERT_TRUE(call("ble_disconnect").ok);   // its release tells the end again: not repeated

  ASSERT_EQ(events.messages.size(), packets.size() + 1);
  for (size_t i = 0; i < packets.size(); ++i) {
    EXPECT_EQ(events.messages[i].first, 42);
    EXPECT_EQ(events.messages[i].second["kind"], "data");
    EXPECT_EQ(events.messages[i].second["data"].get<BleBytes>(), packets[i]);
  }
  EXPECT_EQ(events.messages.back().second,
            Json({{"kind", "closed"}, {"reason", "notification stream ended"}}));
}

TEST_F(BleCommands, DeviceNamesArriveCutAndWithoutControlOrBidiCharacters) {
  const struct {
    std::string advertised, shown;
  } cases[] = {
      {"Perdix 2 — bleu", "Perdix 2 — bleu"},
      {"Perdix\r\nConnected: yes", "Perdix  Connected: yes"},
      {"\u202Egnp.Teric", "gnp.Teric"},
      {"Teric\u2066 \u200F\x7f", "Teric "},
      {std::string(300, 'N'), std::string(99, 'N') + "…"},
      {"\x01\x02\u202E", text::kDefaultName},
      {"Teric \xff", "Teric \uFFFD"},
  };
  central->nearby.clear();
  for (size_t i = 0; i < std::size(cases); ++i) {
    central->nearby.push_back({"AA:0" + std::to_string(i),
                               "/dev" + std::to_string(i),
                               cases[i].advertised,
                               {kShearwater}});
  }
  const Outcome found = scanFor({kShearwater});
  ASSERT_TRUE(found.ok) << found.error;
  ASSERT_EQ(found.value.size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(found.value[i]["name"], cases[i].shown) << i;
    const Outcome connected = connect("AA:0" + std::to_string(i));
    ASSERT_TRUE(connected.ok) << connected.error;
    EXPECT_EQ(connected.value["name"], cases[i].shown) << i;
  }
}

TEST_F(BleCommands, NotificationsBeyondTheAttLimitAreNotForwarded) {
  central->nearby = {{"AA:01", "/dev1", std::nullopt, {kShearwater}}};
  ASSERT_TRUE(scanFor({kShearwater}).ok);
  ASSERT_TRUE(connect("AA:01", 9).ok);
  for (size_t size : {size_t{512}, size_t{513}, size_t{70000}, size_t{1}}) {
    central->lastLink->sink->packet(BleBytes(size, 0xAB));
  }
  ASSERT_EQ(events.messages.size(), 2u);
  EXPECT_EQ(events.messages[0].second["data"].size(), 512u);
  EXPECT_EQ(events.messages[1].second["data"].size(), 1u);
}

TEST_F(BleCommands, ShutdownStopsTheCentralThenReleasesTheSession) {
  central->nearby = {{"AA:01", "/dev1", std::nullopt, {kShearwater}}};
  ASSERT_TRUE(scanFor({kShearwater}).ok);
  ASSERT_TRUE(connect("AA:01").ok);
  service->shutdown();
  EXPECT_EQ(std::vector<std::string>(journal.calls.end() - 2, journal.calls.end()),
            (std::vector<std::string>{"shutdown", "release /dev1"}));
  EXPECT_EQ(call("ble_write", {{"data", {1}}}).error, text::kNotConnected);
}

TEST(BleUuid, AcceptedFormsAndRefusals) {
  const std::string canonical = "fe25c237-0ece-443c-b0aa-e02033e7029d";
  for (const char* good :
       {"fe25c237-0ece-443c-b0aa-e02033e7029d", "FE25C237-0ECE-443C-B0AA-E02033E7029D",
        "fe25c2370ece443cb0aae02033e7029d", "{fe25c237-0ece-443c-b0aa-e02033e7029d}",
        "urn:uuid:fe25c237-0ece-443c-b0aa-e02033e7029d"}) {
    const auto r = velmora::parseBleUuid(good);
    EXPECT_EQ(r.value, canonical) << good;
  }
  for (const char* bad :
       {"", "fe25c237", "fe25c237-0ece-443c-b0aa-e02033e7029g",
        "fe25c2370-ece-443c-b0aa-e02033e7029d", "{fe25c237-0ece-443c-b0aa-e02033e7029d",
        " fe25c237-0ece-443c-b0aa-e02033e7029d", "fe25c237-0ece-443c-b0aa-e02033e7029d-"}) {
    const auto r = velmora::parseBleUuid(bad);
    EXPECT_FALSE(r.value) << bad;
    EXPECT_NE(r.error.find("invalid UUID"), std::string::npos) << r.error;
  }
  // A long or unprintable text is shown shortened and printable.
  const auto r = velmora::parseBleUuid(std::string(300, 'x') + "\x01");
  EXPECT_LT(r.error.size(), 140u);
  EXPECT_EQ(r.error.find('\x01'), std::string::npos);
}

}  // namespace
