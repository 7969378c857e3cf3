// Turns a dive's sample stream (a time, then that time's values) into waypoint and
// deco_event record lines.
#ifndef VELMORA_SAMPLES_H
#define VELMORA_SAMPLES_H

#include <libdivecomputer/parser.h>

#include <functional>
#include <string>
#include <vector>

#include "records.h"

namespace velmora {

class SampleWriter {
 public:
  using Sink = std::function<void(const std::string&)>;
  // Each record goes to sink as soon as its sample is complete.
  explicit SampleWriter(Sink sink) : sink_(std::move(sink)) {}
  void Add(dc_sample_type_t type, const dc_sample_value_t& value);
  // Writes the last sample; call after the stream ends.
  void Flush();
  // A dc_sample_callback_t over a SampleWriter.
  static void Callback(dc_sample_type_t type, const dc_sample_value_t* value, void* userdata);

 private:
  Sink sink_;
  bool open_ = false;
  bool has_depth_ = false;
  Waypoint waypoint_;
  std::vector<std::string> stops_;
};

}  // namespace velmora

#endif
