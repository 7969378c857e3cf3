// BlueZ's object tree (ObjectManager.GetManagedObjects) read into plain records, and the
// choice of a service's notify and write characteristics. No bus here: the tests feed it
// GVariant text.
#pragma once

#include <gio/gio.h>

#include <optional>
#include <string>
#include <vector>

namespace velmora {

inline constexpr const char* kBluezName = "org.bluez";
inline constexpr const char* kAdapterIface = "org.bluez.Adapter1";
inline constexpr const char* kDeviceIface = "org.bluez.Device1";
inline constexpr const char* kGattServiceIface = "org.bluez.GattService1";
inline constexpr const char* kGattCharIface = "org.bluez.GattCharacteristic1";

struct BluezAdapter {
  std::string path;
  bool powered = false;
};

struct BluezDevice {
  std::string path;
  std::string adapter;
  std::string address;
  std::optional<std::string> name;
  std::vector<std::string> uuids;  // lower case
  bool connected = false;
  bool servicesResolved = false;
};

struct BluezGattService {
  std::string path;
  std::string device;
  std::string uuid;
};

struct BluezCharacteristic {
  std::string path;
  std::string service;
  std::string uuid;
  std::vector<std::string> flags;
  bool has(const char* flag) const;
};

// Each kind sorted by object path, which for BlueZ is the adapter index and the
// attribute handle order: "first" means the same thing on every call.
struct BluezObjects {
  std::vector<BluezAdapter> adapters;
  std::vector<BluezDevice> devices;
  std::vector<BluezGattService> services;
  std::vector<BluezCharacteristic> characteristics;

  const BluezDevice* device(const std::string& path) const;
};

// `reply` is GetManagedObjects' (a{oa{sa{sv}}}); members of unexpected types are skipped.
BluezObjects readBluezObjects(GVariant* reply);

struct BluezPick {
  std::optional<BluezCharacteristic> notify;  // the first that notifies (indicate alone does not count)
  std::optional<BluezCharacteristic> write;   // the first writable with or without response
  bool withoutResponse = false;               // the write characteristic takes write-without-response
};

BluezPick pickCharacteristics(const BluezObjects& objects, const std::string& devicePath,
                              const std::string& serviceUuid);

std::string lowerAscii(std::string text);

}  // namespace velmora
