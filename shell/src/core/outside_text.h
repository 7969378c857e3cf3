// Text that comes from outside (a server's answer, a browser's redirect, a device's name)
// on its way into an error or a name the page shows. It may be any length, carry line
// breaks that fake a second line, bidirectional controls that make it read backwards, or
// bytes that are not UTF-8 at all; and a server may echo a secret we sent it.
#pragma once

#include <cstddef>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

// Outside text within an error message, and a name.
inline constexpr std::size_t kOutsideErrorChars = 500;
inline constexpr std::size_t kOutsideNameChars = 100;

// Invalid UTF-8 becomes U+FFFD; line breaks and tabs (and U+2028, U+2029) become spaces;
// other control characters (C0, DEL, C1) and bidirectional formatting characters (marks,
// embeddings, overrides, isolates) are removed.
std::string stripOutsideText(std::string_view text);

// At most `maxChars` characters; a longer text keeps maxChars - 1 and ends in "…".
std::string cutText(std::string_view text, std::size_t maxChars);

// stripOutsideText, then cutText.
std::string cleanOutsideText(std::string_view text, std::size_t maxChars);

// `text` with every occurrence of each non-empty secret, as it was sent and as a JSON
// writer escapes it, replaced by "[hidden]".
std::string hideSecrets(std::string text, const std::vector<std::string_view>& secrets);

// An error that quotes outside text, made safe to show: the secrets hidden (also ones the
// stripping would join back together), stripped, and then cut to `maxChars`.
std::string outsideErrorText(std::string_view text, const std::vector<std::string_view>& secrets,
                             std::size_t maxChars = kOutsideErrorChars);

// The JSON reader's complaint about a text, without the part that quotes what it last read
// (which holds raw bytes of the answer, secrets and all).
std::string jsonReaderComplaint(const std::exception& e);

}  // namespace velmora
