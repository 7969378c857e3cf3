// The proxy batch's own error texts, which the page shows as they stand.
#pragma once

namespace velmora::transcode_text {

inline constexpr const char* kInvalidSource = "invalid source path";
inline constexpr const char* kInvalidOutput = "invalid output path";
inline constexpr const char* kAlreadyRunning = "A proxy batch is already running";
inline constexpr const char* kStopping = "the shell is stopping";
// Followed by the encoder as it was named and the operating system's reason.
inline constexpr const char* kCannotStart = "Could not start the encoder ";

}  // namespace velmora::transcode_text
