#include "drive/loopback_request.h"

#include <glib.h>

#include "core/outside_text.h"
#include "drive/drive_texts.h"

namespace velmora::drive {

namespace {

std::string validUtf8(std::string_view text) {
  gchar* valid = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
  std::string out(valid);
  g_free(valid);
  return out;
}

// Form decoding as browsers do it: '+' is a space, a good %XX its byte, anything else
// stays as it is; bytes that are not UTF-8 are replaced.
std::string formDecode(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '+') {
      out += ' ';
    } else if (text[i] == '%' && i + 2 < text.size() && g_ascii_xdigit_value(text[i + 1]) >= 0 &&
               g_ascii_xdigit_value(text[i + 2]) >= 0) {
      out += static_cast<char>(g_ascii_xdigit_value(text[i + 1]) * 16 +
                               g_ascii_xdigit_value(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return validUtf8(out);
}

// Bytes a URL cannot hold as they are (beyond ASCII, controls) percent-encoded, as a
// browser's URL reader does before parsing; so is a '%' that starts no escape, which the
// reader then keeps as it stands.
std::string escapeForParsing(std::string_view target) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (size_t i = 0; i < target.size(); ++i) {
    const auto c = static_cast<unsigned char>(target[i]);
    const bool strayPercent =
        c == '%' && !(i + 2 < target.size() && g_ascii_xdigit_value(target[i + 1]) >= 0 &&
                      g_ascii_xdigit_value(target[i + 2]) >= 0);
    if (c <= 0x20 || c >= 0x7f || strayPercent) {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xf];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

std::string page(const char* paragraph) {
  const std::string body =
      std::string(
          "<!doctype html><html><head><meta charset=\"utf-8\"><title>Velmora</title></head>"
          "<body style=\"font-family: sans-serif; padding: 40px\"><h1>Velmora</h1><p>") +
      paragraph + "</p></body></html>";
  return "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

}  // namespace

std::string requestLine(std::string_view raw) {
  std::string text = validUtf8(raw);
  const size_t end = text.find('\n');
  if (end != std::string::npos) text.resize(end);
  if (!text.empty() && text.back() == '\r') text.pop_back();
  return text;
}

std::string requestTarget(std::string_view line) {
  static constexpr std::string_view kSpace = " \t\n\v\f\r";
  size_t start = line.find_first_not_of(kSpace);
  if (start == std::string_view::npos) return "/";
  start = line.find_first_of(kSpace, start);  // past the method
  if (start == std::string_view::npos) return "/";
  start = line.find_first_not_of(kSpace, start);
  if (start == std::string_view::npos) return "/";
  const size_t end = line.find_first_of(kSpace, start);
  return std::string(line.substr(start, end == std::string_view::npos ? end : end - start));
}

std::map<std::string, std::string> queryPairs(std::string_view target) {
  std::map<std::string, std::string> pairs;
  const std::string escaped = escapeForParsing(target);
  gchar* resolved =
      g_uri_resolve_relative("http://127.0.0.1", escaped.c_str(), G_URI_FLAGS_ENCODED, nullptr);
  if (!resolved) return pairs;
  GUri* uri = g_uri_parse(resolved, G_URI_FLAGS_ENCODED, nullptr);
  g_free(resolved);
  if (!uri) return pairs;
  const char* query = g_uri_get_query(uri);
  std::string_view rest = query ? query : "";
  while (!rest.empty()) {
    const size_t amp = rest.find('&');
    const std::string_view pair = rest.substr(0, amp);
    rest = amp == std::string_view::npos ? std::string_view() : rest.substr(amp + 1);
    if (pair.empty()) continue;
    const size_t eq = pair.find('=');
    const std::string name = formDecode(pair.substr(0, eq));
    pairs[name] = eq == std::string_view::npos ? std::string() : formDecode(pair.substr(eq + 1));
  }
  g_uri_unref(uri);
  return pairs;
}

Redirect readRedirect(std::string_view raw, std::string_view expectedState) {
  const auto pairs = queryPairs(requestTarget(requestLine(raw)));
  const auto state = pairs.find("state");
  if (state == pairs.end() || state->second != expectedState) return {};
  if (const auto code = pairs.find("code"); code != pairs.end()) {
    return {Redirect::Kind::Code, code->second, {}};
  }
  const auto error = pairs.find("error");
  // Whoever reaches the listener with our state chooses this text: an OAuth error is a
  // short code, so it is cut to a name's length and loses line breaks and bidi controls.
  return {Redirect::Kind::Refused,
          {},
          drive_text::kNotGranted + (error != pairs.end()
                                         ? cleanOutsideText(error->second, kOutsideNameChars)
                                         : std::string(drive_text::kUnexpectedRedirect))};
}

std::string successPage() { return page(drive_text::kSuccessParagraph); }
std::string failurePage() { return page(drive_text::kFailureParagraph); }

}  // namespace velmora::drive
