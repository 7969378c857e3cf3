/*
 * Rewrites text from outside so that it can be shown. nextChar decodes one character at a time,
 * stripOutsideText re-encodes those it keeps, and cutText counts with the same decoder, so a cut
 * falls between characters. hideSecrets works on bytes instead and replaces exact matches.
 * outsideErrorText chains them with the cut last, since cutting first could leave part of a secret
 * that no longer matches.
 */
#include "core/outside_text.h"

#include <algorithm>
#include <vector>

#include <nlohmann/json.hpp>

namespace velmora {

namespace {

constexpr char32_t kReplacement = 0xFFFD;
constexpr std::string_view kHidden = "[hidden]";

// The next character of `text` at `i` (advancing it), or U+FFFD for a byte that does not
// start a well-formed UTF-8 sequence (overlong forms and surrogates included).
char32_t nextChar(std::string_view text, std::size_t& i) {
  const auto byte = [&](std::size_t at) { return static_cast<unsigned char>(text[at]); };
  const unsigned char lead = byte(i);
  if (lead < 0x80) {
    ++i;
    return lead;
  }
  std::size_t length = 0;
  char32_t value = 0;
  // Smallest value that needs this many bytes; anything below it is an overlong form. E0 80 AF
  // decodes to 0x2F, under 0x800, so it is refused.
  char32_t least = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, value = lead & 0x1F, least = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, value = lead & 0x0F, least = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, value = lead & 0x07, least = 0x10000;
  } else {
    ++i;
    return kReplacement;
  }
  if (i + length > text.size()) {
    ++i;
    return kReplacement;
  }
  for (std::size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) {
      // Skips the lead byte alone, so the byte that broke the sequence is read again by the next
      // call: C3 41 gives U+FFFD and then 'A'.
      ++i;
      return kReplacement;
    }
    value = (value << 6) | (byte(i + k) & 0x3F);
  }
  if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
    ++i;
    return kReplacement;
  }
  i += length;
  return value;
}

void append(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

bool breaksLine(char32_t c) {
  return c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r' || c == 0x2028 ||
         c == 0x2029;
}

bool control(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

// Marks, embeddings, overrides and isolates: what reorders the text around them.
bool bidiFormatting(char32_t c) {
  return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) ||
         (c >= 0x2066 && c <= 0x2069);
}

void replaceAll(std::string& text, std::string_view what) {
  // An empty string matches at each position, so the loop below would never end.
  if (what.empty()) return;
  for (std::size_t at = text.find(what); at != std::string::npos;
       at = text.find(what, at + kHidden.size())) {
    text.replace(at, what.size(), kHidden);
  }
}

}  // namespace

std::string stripOutsideText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const char32_t c = nextChar(text, i);
    // Tested before control(), which also covers tab, line feed and carriage return and would drop
    // them, joining the words on either side.
    if (breaksLine(c)) {
      out += ' ';
    } else if (!control(c) && !bidiFormatting(c)) {
      append(out, c);
    }
  }
  return out;
}

std::string cutText(std::string_view text, std::size_t maxChars) {
  if (maxChars == 0) return {};
  std::size_t chars = 0;
  std::size_t keepEnd = 0;  // where the first maxChars - 1 characters end
  for (std::size_t i = 0; i < text.size();) {
    nextChar(text, i);
    ++chars;
    // With maxChars 3, "abcd" sets keepEnd to 2 after 'b' and returns "ab…" on reaching 'd', while
    // "abc" comes back whole.
    if (chars == maxChars - 1) keepEnd = i;
    if (chars > maxChars) return std::string(text.substr(0, keepEnd)) + "…";
  }
  return std::string(text);
}

std::string cleanOutsideText(std::string_view text, std::size_t maxChars) {
  return cutText(stripOutsideText(text), maxChars);
}

std::string hideSecrets(std::string text, const std::vector<std::string_view>& secrets) {
  // Longest first, so a secret that holds a shorter one is hidden whole.
  std::vector<std::string> forms;
  for (std::string_view secret : secrets) {
    if (secret.empty()) continue;
    forms.emplace_back(secret);
    const std::string escaped = nlohmann::json(std::string(secret))
                                    .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    // Drops the quotes dump() puts around the string. A secret a"b is thus also sought as a\"b,
    // the way it looks inside a JSON body.
    forms.push_back(escaped.substr(1, escaped.size() - 2));
  }
  std::sort(forms.begin(), forms.end(),
            [](const auto& a, const auto& b) { return a.size() > b.size(); });
  for (const std::string& form : forms) replaceAll(text, form);
  return text;
}

std::string outsideErrorText(std::string_view text, const std::vector<std::string_view>& secrets,
                             std::size_t maxChars) {
  // The inner pass has to see the raw text: stripping would alter a secret that itself holds a tab
  // or control character, and it would no longer match.
  return cutText(hideSecrets(stripOutsideText(hideSecrets(std::string(text), secrets)), secrets),
                 maxChars);
}

std::string jsonReaderComplaint(const std::exception& e) {
  std::string message = e.what();
  const std::size_t cut = message.find("; last read:");
  // A message without the marker is returned whole.
  if (cut != std::string::npos) message.resize(cut);
  return message;
}

}  // namespace velmora
