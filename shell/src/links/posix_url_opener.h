// Opens web pages in the user's browser through the desktop's opener (xdg-open).
#pragma once

#include <memory>
#include <string>

#include "links/url_opener.h"

namespace velmora {

class PosixUrlOpener final : public platform::UrlOpener {
 public:
  // `program` is looked up on PATH.
  explicit PosixUrlOpener(std::string program = "xdg-open") : program_(std::move(program)) {}
  std::optional<std::string> open(const std::string& url) override;

 private:
  std::string program_;
};

}  // namespace velmora
