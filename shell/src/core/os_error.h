// Operating-system failures reach the page as "<description> (os error <errno>)", the
// form the front end matches when it decides a folder grant was lost ("os error 1",
// "denied", "not permitted"), so every command builds them through this one helper.
#pragma once

#include <string>
#include <system_error>

namespace velmora {

std::string osErrorText(int errnum);
std::string osErrorText(const std::error_code& ec);

}  // namespace velmora
