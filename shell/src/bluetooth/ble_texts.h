// The Bluetooth commands' error and message texts, which the front end shows and matches
// as they stand: kept in one place.
#pragma once

namespace velmora::ble_text {

// The diver is told where to look, in the words of the machine they are on.
#ifdef __APPLE__
inline constexpr const char* kNoAdapter = "No Bluetooth adapter found. Check Bluetooth is turned on for this Mac.";
#else
inline constexpr const char* kNoAdapter =
    "No Bluetooth adapter found. Check Bluetooth is turned on for this computer.";
#endif
inline constexpr const char* kScanStart = "Could not start Bluetooth scan: ";
inline constexpr const char* kOutOfRange = "That dive computer is no longer in range — scan again.";
inline constexpr const char* kConnect = "Could not connect: ";
inline constexpr const char* kServices = "Could not read the device's services: ";
inline constexpr const char* kNoNotify = "This device's service has no notify characteristic";
inline constexpr const char* kNoWrite = "This device's service has no write characteristic";
inline constexpr const char* kStream = "Could not open the notification stream: ";
inline constexpr const char* kSubscribe = "Could not subscribe to notifications: ";
inline constexpr const char* kNotConnected = "Not connected to a dive computer";
inline constexpr const char* kDefaultName = "Dive computer";
inline constexpr const char* kStreamEnded = "notification stream ended";

}  // namespace velmora::ble_text
