#include "bluetooth/ble_service.h"

#include <atomic>
#include <utility>

#include "bluetooth/ble_args.h"
#include "bluetooth/ble_texts.h"
#include "core/outside_text.h"

namespace velmora {

namespace {

// ATT carries at most this much in one notification; anything longer did not come from a
// dive computer speaking the protocol.
constexpr size_t kMaxNotificationBytes = 512;

// A device names itself: the name is cut to length and loses control and bidirectional
// characters before the page shows it (and the default stands in for one left empty).
Json deviceJson(const std::string& id, const std::optional<std::string>& name,
                const std::string& service) {
  std::string shown = name ? cleanOutsideText(*name, kOutsideNameChars) : std::string();
  if (shown.find_first_not_of(' ') == std::string::npos) shown = ble_text::kDefaultName;
  return Json{{"id", id}, {"name", std::move(shown)}, {"service", service}};
}

// One connection's channel: every packet as its own message, then one closed message.
class ChannelSink final : public BlePacketSink {
 public:
  ChannelSink(EventSink& events, long long channel) : events_(events), channel_(channel) {}
  void packet(const BleBytes& bytes) override {
    if (bytes.size() > kMaxNotificationBytes) return;  // refused, like a foreign characteristic's
    if (!ended_.load()) events_.sendOnChannel(channel_, blePacketMessage(bytes));
  }
  void ended() override {
    if (!ended_.exchange(true)) events_.sendOnChannel(channel_, bleClosedMessage());
  }

 private:
  EventSink& events_;
  const long long channel_;
  std::atomic<bool> ended_{false};
};

void release(std::unique_ptr<BleSession> session) {
  if (session && session->link) session->link->release();
}

}  // namespace

Json blePacketMessage(const BleBytes& bytes) {
  Json data = Json::array();
  for (std::uint8_t b : bytes) data.push_back(b);
  return Json{{"kind", "data"}, {"data", std::move(data)}};
}

Json bleClosedMessage() { return Json{{"kind", "closed"}, {"reason", ble_text::kStreamEnded}}; }

void BleService::registerCommands(CommandTable& table) {
  table.add({"ble_available", {}, Kind::Worker, [this](const Json&, CommandContext&) {
               return available();
             }});
  table.add({"ble_scan",
             {{"services", ArgType::TextArray}, {"timeoutMs", ArgType::Number}},
             Kind::Worker,
             [this](const Json& a, CommandContext&) { return scan(a); }});
  table.add({"ble_connect",
             {{"id", ArgType::Text}, {"onPacket", ArgType::Channel}},
             Kind::Worker,
             [this](const Json& a, CommandContext& c) { return connect(a, c); }});
  table.add({"ble_write",
             {{"data", ArgType::ByteArray}},
             Kind::Worker,
             [this](const Json& a, CommandContext&) { return write(a); }});
  table.add({"ble_disconnect", {}, Kind::Worker, [this](const Json&, CommandContext&) {
               return disconnect();
             }});
}

Outcome BleService::available() {
  return Outcome::success(!central_->adapterProblem().has_value());
}

Outcome BleService::scan(const Json& args) {
  auto services = parseBleServices(args.at("services"));
  if (!services.value) return Outcome::failure(services.error);
  auto found = central_->scan(*services.value, clampBleListen(args.at("timeoutMs")));
  if (!found.value) return Outcome::failure(found.error);

  std::map<std::string, BleKnownDevice> devices;
  Json out = Json::array();
  for (const BlePeripheral& p : *found.value) {
    const auto match = firstRequestedService(*services.value, p.services);
    if (!match || devices.count(p.id)) continue;
    devices.emplace(p.id, BleKnownDevice{p.handle, *match, p.name});
    out.push_back(deviceJson(p.id, p.name, *match));
  }
  state_.replaceDevices(std::move(devices));
  return Outcome::success(std::move(out));
}

Outcome BleService::connect(const Json& args, CommandContext& context) {
  const std::string& id = argText(args, "id");
  const auto known = plausibleBleId(id) ? state_.device(id) : std::nullopt;
  if (!known) return Outcome::failure(ble_text::kOutOfRange);

  std::lock_guard serial(connectMutex_);
  // The old session holds the same adapter and maybe the same device; it goes first, so
  // its release cannot cut the link the new one is opening.
  release(state_.take());

  const long long channel = args.at("onPacket").at("__channel").get<long long>();
  auto connected = central_->connect(known->handle, known->service,
                                     std::make_shared<ChannelSink>(context.events, channel));
  if (!connected.value) return Outcome::failure(connected.error);
  const auto name = connected.value->name ? connected.value->name : known->name;
  release(
      state_.store(std::make_unique<BleSession>(BleSession{id, std::move(connected.value->link)})));
  return Outcome::success(deviceJson(id, name, known->service));
}

Outcome BleService::write(const Json& args) {
  const Json& data = args.at("data");
  if (auto refused = checkBleWrite(data)) return Outcome::failure(*refused);
  const BleBytes bytes = bleBytes(data);
  const auto result = state_.withSession([&bytes](BleSession& s) { return s.link->write(bytes); });
  if (!result) return Outcome::failure(ble_text::kNotConnected);
  if (*result) return Outcome::failure(**result);
  return Outcome::success(nullptr);
}

Outcome BleService::disconnect() {
  release(state_.take());
  return Outcome::success(nullptr);
}

void BleService::shutdown() {
  // Waits end first, so a connect under way gives up and lets go of the connect lock.
  central_->shutdown();
  std::lock_guard serial(connectMutex_);
  release(state_.take());
}

}  // namespace velmora
