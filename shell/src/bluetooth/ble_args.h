// Checks on what the page hands the Bluetooth commands: service UUIDs, the listening
// time, device ids and write sizes. Pure, so the limits are tested without a bus.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bluetooth/ble_central.h"
#include "core/command.h"

namespace velmora {

// A scan listens at least this long (less finds nothing a real adapter reports) and at
// most this long (a page must not hold a worker for minutes).
inline constexpr std::chrono::milliseconds kBleMinListen{500};
inline constexpr std::chrono::milliseconds kBleMaxListen{30000};
// More filters than any family table needs is a page gone wrong.
inline constexpr size_t kBleMaxServices = 32;
// One ATT attribute value at most; the devices' own packets are far smaller.
inline constexpr size_t kBleMaxWrite = 512;
// Longer than any id a scan hands out.
inline constexpr size_t kBleMaxIdLength = 128;

// `text` as lower-case hyphenated UUID; accepts the hyphenated, the 32-digit, the braced
// and the urn:uuid: forms. Otherwise the reason, naming the text.
BleResult<std::string> parseBleUuid(std::string_view text);

// Every requested service, in request order, or the first reason one is refused.
BleResult<std::vector<std::string>> parseBleServices(const Json& services);

// The page's timeoutMs held to [kBleMinListen, kBleMaxListen].
std::chrono::milliseconds clampBleListen(const Json& timeoutMs);

// nullopt when `data` (already checked to be bytes) can be written as one packet.
std::optional<std::string> checkBleWrite(const Json& data);

// Whether `id` is worth looking up at all; the devices map is the real check.
bool plausibleBleId(std::string_view id);

BleBytes bleBytes(const Json& data);

// The first of `requested` (in request order) that `advertised` lists.
std::optional<std::string> firstRequestedService(const std::vector<std::string>& requested,
                                                 const std::vector<std::string>& advertised);

}  // namespace velmora
