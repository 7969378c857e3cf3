// BlueZ's object tree read from GetManagedObjects replies written as GVariant text, and
// the choice of notify and write characteristics among a service's.
#include "bluetooth/bluez_objects.h"

#include <gtest/gtest.h>

namespace {

using velmora::BluezObjects;

const std::string kDev = "/org/bluez/hci0/dev_AA_BB_CC_DD_EE_FF";
const std::string kService = "fe25c237-0ece-443c-b0aa-e02033e7029d";

BluezObjects parse(const std::string& objects) {
  GError* error = nullptr;
  GVariant* v = g_variant_parse(G_VARIANT_TYPE("(a{oa{sa{sv}}})"), ("(" + objects + ",)").c_str(), nullptr, nullptr,
                                &error);
  EXPECT_NE(v, nullptr) << (error ? error->message : "");
  if (!v) {
    g_clear_error(&error);
    return {};
  }
  BluezObjects out = velmora::readBluezObjects(v);
  g_variant_unref(v);
  return out;
}

// A device with one service of `uuid` whose characteristics (handle, flags) are given in
// any order.
std::string tree(const std::string& uuid, const std::vector<std::pair<std::string, std::string>>& chars) {
  std::string out = "{'/org/bluez/hci1': {'org.bluez.Adapter1': {'Powered': <false>}}, "
                    "'/org/bluez/hci0': {'org.bluez.Adapter1': {'Powered': <true>}}, '" +
                    kDev +
                    "': {'org.bluez.Device1': {'Adapter': <objectpath '/org/bluez/hci0'>, 'Address': "
                    "<'AA:BB:CC:DD:EE:FF'>, 'Name': <'Perdix 2'>, 'UUIDs': <['" +
                    uuid + "']>, 'Connected': <true>}}, '" + kDev +
                    "/service0010': {'org.bluez.GattService1': {'UUID': <'" + uuid +
                    "'>, 'Device': <objectpath '" + kDev + "'>}}";
  for (const auto& [handle, flags] : chars) {
    out += ", '" + kDev + "/service0010/char" + handle + "': {'org.bluez.GattCharacteristic1': {'UUID': <'27b7570b-359e-45a3-91bb-cf7e70049bd2'>, 'Service': <objectpath '" +
           kDev + "/service0010'>, 'Flags': <" + flags + ">}}";
  }
  return out + "}";
}

TEST(BluezObjects, ReadsAdaptersDevicesAndAttributesInPathOrder) {
  const BluezObjects o = parse(tree("FE25C237-0ECE-443C-B0AA-E02033E7029D", {{"0014", "['notify']"}, {"0011", "['write']"}}));
  ASSERT_EQ(o.adapters.size(), 2u);
  EXPECT_EQ(o.adapters[0].path, "/org/bluez/hci0");
  EXPECT_TRUE(o.adapters[0].powered);
  EXPECT_FALSE(o.adapters[1].powered);
  ASSERT_EQ(o.devices.size(), 1u);
  EXPECT_EQ(o.devices[0].address, "AA:BB:CC:DD:EE:FF");
  EXPECT_EQ(o.devices[0].name, "Perdix 2");
  EXPECT_EQ(o.devices[0].uuids, std::vector<std::string>{kService});  // lower case
  EXPECT_TRUE(o.devices[0].connected);
  EXPECT_FALSE(o.devices[0].servicesResolved);
  ASSERT_EQ(o.characteristics.size(), 2u);
  EXPECT_LT(o.characteristics[0].path, o.characteristics[1].path);
}

TEST(BluezObjects, AWrongReplyReadsAsNothing) {
  GVariant* v = g_variant_ref_sink(g_variant_new_string("no"));
  const BluezObjects o = velmora::readBluezObjects(v);
  g_variant_unref(v);
  EXPECT_TRUE(o.adapters.empty() && o.devices.empty() && o.characteristics.empty());
  EXPECT_TRUE(velmora::readBluezObjects(nullptr).devices.empty());
}

TEST(BluezObjects, PicksTheFirstNotifyingAndTheFirstWritableCharacteristic) {
  const struct {
    const char* name;
    std::vector<std::pair<std::string, std::string>> chars;
    std::optional<std::string> notify, write;
    bool withoutResponse;
  } cases[] = {
      {"one does both", {{"0011", "['notify', 'write']"}}, "0011", "0011", false},
      {"handle order, not listing order", {{"0020", "['notify']"}, {"0011", "['notify', 'write-without-response']"}},
       "0011", "0011", true},
      {"both write kinds go without response", {{"0011", "['read', 'write', 'write-without-response', 'notify']"}},
       "0011", "0011", true},
      {"indicate alone does not notify", {{"0011", "['indicate', 'write']"}}, std::nullopt, "0011", false},
      {"no writer", {{"0011", "['notify', 'read']"}}, "0011", std::nullopt, false},
      {"split across two", {{"0011", "['read']"}, {"0014", "['write']"}, {"0017", "['notify']"}}, "0017", "0014", false},
  };
  for (const auto& c : cases) {
    const BluezObjects o = parse(tree(kService, c.chars));
    const auto pick = velmora::pickCharacteristics(o, kDev, kService);
    const auto handle = [](const auto& ch) -> std::optional<std::string> {
      if (!ch) return std::nullopt;
      return ch->path.substr(ch->path.size() - 4);
    };
    EXPECT_EQ(handle(pick.notify), c.notify) << c.name;
    EXPECT_EQ(handle(pick.write), c.write) << c.name;
    EXPECT_EQ(pick.withoutResponse, c.withoutResponse) << c.name;
  }
}

TEST(BluezObjects, OnlyTheMatchedServiceOfThatDeviceCounts) {
  const BluezObjects o = parse(tree(kService, {{"0011", "['notify', 'write']"}}));
  EXPECT_FALSE(velmora::pickCharacteristics(o, kDev, "98ae7120-e62e-11e3-badd-0002a5d5c51b").notify);
  EXPECT_FALSE(velmora::pickCharacteristics(o, kDev + "X", kService).notify);
  EXPECT_TRUE(velmora::pickCharacteristics(o, kDev, kService).notify);
}

}  // namespace
