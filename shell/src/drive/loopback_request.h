// What one request to the sign-in listener means, from its bytes: the browser's redirect
// back from the consent page, or a stray (a favicon fetch, a port scan, a stale tab). And
// the two fixed pages the listener answers with; nothing from a request is echoed into
// them.
#pragma once

#include <map>
#include <string>
#include <string_view>

namespace velmora::drive {

// The request line: the text up to the first line feed, without a trailing carriage
// return, with invalid UTF-8 replaced (U+FFFD).
std::string requestLine(std::string_view raw);

// The second white-space-separated word of the request line, or "/" when there is none.
std::string requestTarget(std::string_view line);

// The target's query read as a URL relative to http://127.0.0.1: its form-decoded pairs,
// a later pair of the same name winning. An unreadable target gives an empty map.
std::map<std::string, std::string> queryPairs(std::string_view target);

struct Redirect {
  enum class Kind {
    Stray,    // no state, or not ours: answer the failure page and keep waiting
    Code,     // the authorisation code: answer the success page, the wait is over
    Refused,  // ours, without a code: answer the failure page, the wait ends with `error`
  };
  Kind kind = Kind::Stray;
  std::string code;
  std::string error;  // the whole error text for Refused
};

Redirect readRedirect(std::string_view raw, std::string_view expectedState);

// Whole HTTP responses, status line to body.
std::string successPage();
std::string failurePage();

}  // namespace velmora::drive
