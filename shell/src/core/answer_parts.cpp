#include "core/answer_parts.h"

namespace velmora {

std::vector<std::string> splitArrayAnswer(const Outcome& outcome, const std::string& before,
                                          const std::string& after, size_t partBytes) {
  std::vector<std::string> parts;
  if (!outcome.ok || !outcome.jsonText || outcome.itemEnds.empty()) return parts;
  const std::string& text = *outcome.jsonText;
  if (text.size() <= partBytes || text.front() != '[' || text.back() != ']') return parts;

  size_t start = 1;  // the first item, past '['
  for (size_t i = 0; i < outcome.itemEnds.size(); ++i) {
    const size_t end = outcome.itemEnds[i];
    const bool last = i + 1 == outcome.itemEnds.size();
    if (!last && end - start < partBytes) continue;
    std::string part;
    part.reserve(before.size() + end - start + 2 + after.size());
    part += before;
    part += '[';
    part.append(text, start, end - start);
    part += ']';
    part += after;
    parts.push_back(std::move(part));
    start = end + 1;  // past the ',' between items
  }
  if (parts.size() == 1) parts.clear();  // a last item big enough to hold up the cut: one piece after all
  return parts;
}

}  // namespace velmora
