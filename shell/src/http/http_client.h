// One HTTP exchange as the shell's outside-service commands need it, apart from the client
// that carries it, so each command's request order can be run against any client.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace velmora::http {

struct Request {
  std::string method = "GET";
  std::string url;
  // Sent as given, after the client's own; a header here replaces one of the same name.
  std::vector<std::pair<std::string, std::string>> headers;
  // With a body: its media type and bytes. No body when `contentType` is empty.
  std::string contentType;
  std::string body;
  // The whole exchange, connecting and reading included.
  unsigned timeoutSeconds = 30;
};

// The client's failure text, or a status and a body. A redirect is answered as it came:
// its status and body, never followed.
struct Answer {
  std::optional<std::string> failure;
  unsigned status = 0;
  std::string body;
};

using Send = std::function<Answer(const Request&)>;

}  // namespace velmora::http
