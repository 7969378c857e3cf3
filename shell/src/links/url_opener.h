#pragma once

#include <optional>
#include <string>

namespace velmora::platform {

class UrlOpener {
 public:
  virtual ~UrlOpener() = default;
  // Starts the system's URL opener with `url` as its only argument and does not wait for
  // it. Answers nullopt when it started, otherwise the error text.
  virtual std::optional<std::string> open(const std::string& url) = 0;
};

}  // namespace velmora::platform
