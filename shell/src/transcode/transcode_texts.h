// The proxy batch's own texts, which the page shows as they stand.
#pragma once

namespace velmora::transcode_text {

inline constexpr const char* kAlreadyRunning = "A proxy batch is already running";
inline constexpr const char* kStopping = "the shell is stopping";
// Followed by the encoder as it was named and the operating system's reason.
inline constexpr const char* kCannotStart = "Could not start the encoder ";

// Why one input got no proxy; the batch goes on with the next.
inline constexpr const char* kInvalidSource = "invalid source path";
inline constexpr const char* kLink = "a link, not a file in this folder";
inline constexpr const char* kNotAFile = "not a regular file";
// Followed by the encoder's exit code.
inline constexpr const char* kEncoderFailed = "the encoder failed with exit code ";
inline constexpr const char* kEncoderKilled = "the encoder was ended by a signal";

}  // namespace velmora::transcode_text
