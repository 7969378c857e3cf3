// What the tide command says when it cannot answer; the page shows these as its tide note.
#pragma once

namespace velmora::tide_text {

inline constexpr const char* kNoKey = "No Admiralty API key configured.";
// Followed by the HTTP client's description.
inline constexpr const char* kRequestFailed = "Admiralty request failed: ";
inline constexpr const char* kUnauthorized =
    "Admiralty API key is missing or invalid — check Settings.";
inline constexpr const char* kQuota =
    "Admiralty API quota exceeded for this key (Discovery tier: 10k/month).";
inline constexpr const char* kStationNotFound = "Admiralty station not found.";
inline constexpr const char* kTooMany =
    "Too many requests to the Admiralty API — try again shortly.";
// Followed by the status number.
inline constexpr const char* kOtherStatus = "Admiralty API returned HTTP ";
// Followed by the JSON reader's description.
inline constexpr const char* kBadStations = "Could not parse Admiralty stations response: ";
inline constexpr const char* kBadEvents = "Could not parse Admiralty tidal events response: ";
inline constexpr const char* kNoStations = "Admiralty returned no tidal stations.";

}  // namespace velmora::tide_text
