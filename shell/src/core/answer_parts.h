// A large JSON-array answer cut into parts between its items. A webview's one-shot reply
// copies its text several times on the way to the page, and a multi-megabyte text crosses
// much more slowly in one piece than in a few hundred kilobytes at a time.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "core/command.h"

namespace velmora {

constexpr size_t kAnswerPartBytes = 512 * 1024;

// The answer's items as consecutive JSON array texts of about `partBytes` each (a part
// ends at the first item end at or past that size), which joined hold every item once,
// in order; each written between `before` and `after`, so a host can wrap it in a call
// without copying it again. Empty when the answer is not an array with known item ends,
// or is no larger than one part: then it goes over whole.
std::vector<std::string> splitArrayAnswer(const Outcome& outcome, const std::string& before = {},
                                          const std::string& after = {}, size_t partBytes = kAnswerPartBytes);

}  // namespace velmora
