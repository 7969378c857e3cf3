#include "core/os_error.h"

#include <cstring>

namespace velmora {

std::string osErrorText(int errnum) {
  char buf[256];
  // GNU strerror_r may answer a static string instead of filling buf; use what it returns.
  const char* text = strerror_r(errnum, buf, sizeof buf);
  return std::string(text) + " (os error " + std::to_string(errnum) + ")";
}

std::string osErrorText(const std::error_code& ec) {
  if (ec.category() == std::generic_category() || ec.category() == std::system_category()) {
    return osErrorText(ec.value());
  }
  return ec.message();
}

}  // namespace velmora
