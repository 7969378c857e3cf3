#include "samples.h"

namespace velmora {

void SampleWriter::Flush() {
  if (!open_) return;
  // A sample without a depth gives no waypoint; its stops still count.
  if (has_depth_) sink_(WaypointRecord(waypoint_));
  for (const auto& stop : stops_) sink_(stop);
  open_ = false;
  has_depth_ = false;
  waypoint_ = Waypoint{};
  stops_.clear();
}

void SampleWriter::Add(dc_sample_type_t type, const dc_sample_value_t& value) {
  if (type == DC_SAMPLE_TIME) {
    Flush();
    open_ = true;
    waypoint_.t = value.time / 1000;
    return;
  }
  if (!open_) return;
  switch (type) {
    case DC_SAMPLE_DEPTH:
      has_depth_ = true;
      waypoint_.d = value.depth;
      break;
    case DC_SAMPLE_TEMPERATURE:
      waypoint_.has_temp = true;
      waypoint_.temp = value.temperature;
      break;
    case DC_SAMPLE_DECO:
      if (value.deco.type == DC_DECO_NDL) {
        waypoint_.has_ndl = true;
        waypoint_.ndl = value.deco.time / 60.0;
      } else {
        // Deep stops join deco stops: the rest of the program knows only the two kinds.
        const char* kind = value.deco.type == DC_DECO_SAFETYSTOP ? "safetystop" : "decostop";
        stops_.push_back(DecoEventRecord(waypoint_.t, kind, value.deco.depth));
      }
      break;
    default:
      break;
  }
}

void SampleWriter::Callback(dc_sample_type_t type, const dc_sample_value_t* value, void* userdata) {
  static_cast<SampleWriter*>(userdata)->Add(type, *value);
}

}  // namespace velmora
