/*
 * Drives BlueZ with blocking calls from a worker thread. A scan sets a filter, starts discovery,
 * sleeps, then reads BlueZ's object list once; a connect builds a stream that listens for signals,
 * waits for the services, picks the two characteristics and wraps them in a link. Each signal
 * subscription is made before the call that can trigger it. Shutdown cancels the bus calls and
 * wakes a sleeping scan.
 */
#include "bluetooth/bluez_central.h"

#include "bluetooth/ble_texts.h"
#include "bluetooth/bluez_link.h"
#include "bluetooth/bluez_objects.h"

namespace velmora {

namespace {

// BlueZ settles a connection's services itself; this bound only keeps a worker from
// waiting forever on a device that never finishes.
constexpr std::chrono::seconds kServicesWait{30};

}  // namespace

// Asks BlueZ afresh each time, so a change of power shows at the next command. Only the first
// adapter counts, even when it is off and another is on.
BleResult<std::string> BluezCentral::adapter() {
  auto objects = bus_.objects();
  if (!objects.value) return BleResult<std::string>::fail(objects.error);
  if (objects.value->adapters.empty()) return BleResult<std::string>::fail(ble_text::kNoAdapter);
  // An adapter switched off is no adapter to the diver: the same advice fits.
  const BluezAdapter& first = objects.value->adapters.front();
  if (!first.powered) return BleResult<std::string>::fail(ble_text::kNoAdapter);
  return BleResult<std::string>::ok(first.path);
}

std::optional<std::string> BluezCentral::adapterProblem() {
  auto found = adapter();
  if (found.value) return std::nullopt;
  return found.error;
}

void BluezCentral::listen(std::chrono::milliseconds span) {
  std::unique_lock lock(waitMutex_);
  wake_.wait_for(lock, span, [this] { return bus_.stopping(); });
}

BleResult<std::vector<BlePeripheral>> BluezCentral::scan(const std::vector<std::string>& services,
                                                         std::chrono::milliseconds span) {
  using Found = BleResult<std::vector<BlePeripheral>>;
  auto path = adapter();
  if (!path.value) return Found::fail(path.error);
  auto bus = bus_.connection();
  if (!bus.value) return Found::fail(bus.error);

  GVariantBuilder uuids;
  g_variant_builder_init(&uuids, G_VARIANT_TYPE_STRING_ARRAY);
  for (const auto& s : services) g_variant_builder_add(&uuids, "s", s.c_str());
  GVariantBuilder filter;
  g_variant_builder_init(&filter, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&filter, "{sv}", "UUIDs", g_variant_builder_end(&uuids));
  g_variant_builder_add(&filter, "{sv}", "Transport", g_variant_new_string("le"));
  BusReply filtered =
      bus_.call(*bus.value, {*path.value, kAdapterIface, "SetDiscoveryFilter"}, g_variant_new("(@a{sv})",
                                                                                             g_variant_builder_end(&filter)));
  if (!filtered) return Found::fail(ble_text::kScanStart + filtered.error);
  BusReply started = bus_.call(*bus.value, {*path.value, kAdapterIface, "StartDiscovery"}, nullptr);
  if (!started) return Found::fail(ble_text::kScanStart + started.error);

  listen(span);
  // Read before the stop, but checked after it: during shutdown this read fails, and discovery
  // must still be stopped.
  auto objects = bus_.objects();
  // Stopping may fail (the adapter went away); what was found still counts.
  bus_.tidy(*bus.value, {*path.value, kAdapterIface, "StopDiscovery"}, nullptr);
  if (!objects.value) return Found::fail(objects.error);

  std::vector<BlePeripheral> out;
  for (const BluezDevice& d : objects.value->devices) {
    // BlueZ lists every device it knows, under any adapter and whatever the filter said. Other
    // adapters' devices are dropped here; matching the services is left to the caller.
    if (d.adapter != *path.value) continue;
    // The id falls back to the object path when there is no address; the handle is always the
    // path, which connect() needs.
    out.push_back({d.address.empty() ? d.path : d.address, d.path, d.name, d.uuids});
  }
  return Found::ok(std::move(out));
}

BleResult<BleConnection> BluezCentral::connect(const std::string& handle, const std::string& service,
                                               std::shared_ptr<BlePacketSink> sink) {
  using Connected = BleResult<BleConnection>;
  auto bus = bus_.connection();
  if (!bus.value) return Connected::fail(ble_text::kConnect + bus.error);

  auto stream = std::make_shared<BluezStream>(bus_, *bus.value, handle, std::move(sink));
  const auto fail = [&stream](std::string why) {
    // The sink is not told, because the failed connect is itself the answer. Disconnect is sent
    // even after a failed Connect, since an error or time-out does not prove that no link came up.
    stream->end(false, true);
    return Connected::fail(std::move(why));
  };
  // Comes before Connect, or services resolved or a drop during the call could go unseen.
  stream->watchDevice();
  BusReply connected = bus_.call(*bus.value, {handle, kDeviceIface, "Connect"}, nullptr);
  if (!connected) return fail(ble_text::kConnect + connected.error);
  if (auto why = stream->awaitServices(kServicesWait)) return fail(ble_text::kServices + *why);

  auto objects = bus_.objects();
  if (!objects.value) return fail(ble_text::kServices + objects.error);
  const BluezPick pick = pickCharacteristics(*objects.value, handle, service);
  if (!pick.notify) return fail(ble_text::kNoNotify);
  if (!pick.write) return fail(ble_text::kNoWrite);

  if (bus_.stopping()) return fail(std::string(ble_text::kStream) + "the shell is stopping");
  // Comes before StartNotify so the first packet is not missed. From here on a lost device closes
  // the channel, even if this connect then fails.
  stream->watchValue(pick.notify->path);
  BusReply subscribed = bus_.call(*bus.value, {pick.notify->path, kGattCharIface, "StartNotify"}, nullptr);
  if (!subscribed) return fail(ble_text::kSubscribe + subscribed.error);

  const BluezDevice* device = objects.value->device(handle);
  BleConnection out;
  out.link = std::make_unique<BluezLink>(stream, pick.notify->path, pick.write->path, pick.withoutResponse);
  out.name = device ? device->name : std::nullopt;
  return Connected::ok(std::move(out));
}

void BluezCentral::shutdown() {
  bus_.stop();
  // Taking the lock closes the gap between listen() testing the flag and starting to wait; a
  // wake-up sent in that gap would be lost, and the scan would sleep out its span.
  std::lock_guard lock(waitMutex_);
  wake_.notify_all();
}

}  // namespace velmora
