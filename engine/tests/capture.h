// What a run wrote: its records, parsed, and its diagnostic lines.
#ifndef VELMORA_TESTS_CAPTURE_H
#define VELMORA_TESTS_CAPTURE_H

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "engine.h"

namespace fake {

class Capture : public velmora::EngineOutput {
 public:
  // A line that is not valid JSON throws here, at the moment it is written.
  void Record(const std::string& line) override { records.push_back(nlohmann::json::parse(line)); }
  void Diagnostic(const std::string& line) override { diagnostics.push_back(line); }
  std::vector<nlohmann::json> records;
  std::vector<std::string> diagnostics;

  std::vector<nlohmann::json> OfType(const std::string& type) const {
    std::vector<nlohmann::json> out;
    // The const operator[] needs the key to exist, so a record must carry a type.
    for (const auto& r : records)
      if (r["type"] == type) out.push_back(r);
    return out;
  }
  size_t IndexOf(const std::string& type) const {
    for (size_t i = 0; i < records.size(); ++i)
      if (records[i]["type"] == type) return i;
    // An absent type gives one past the last index, so it compares as later than a record that is
    // present.
    return records.size();
  }
  bool Said(const std::string& line) const {
    for (const auto& d : diagnostics)
      if (d == line) return true;
    return false;
  }
  // Matches part of a line, where Said wants the whole line.
  bool SaidSomething(const std::string& part) const {
    for (const auto& d : diagnostics)
      if (d.find(part) != std::string::npos) return true;
    return false;
  }
};

}  // namespace fake

#endif
