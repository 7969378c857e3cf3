// A Petrel-family computer in memory, for driving whole runs: it answers the requests it
// receives through Write with notifications that Read hands out, one per call.
#ifndef VELMORA_TESTS_FAKE_PETREL_H
#define VELMORA_TESTS_FAKE_PETREL_H

#include <cstdint>
#include <deque>
#include <limits>
#include <map>
#include <vector>

#include "engine.h"

namespace fake {

struct Sample {
  unsigned depth_dm;
  int temperature;
  unsigned ndl_min;
  unsigned stop_m;  // 0: no stop, the time field is then the NDL
};

struct Dive {
  uint32_t timestamp;  // local seconds since 1970, also the dive's fingerprint
  unsigned o2, he;     // percent
  unsigned divetime_s;
  unsigned maxdepth_dm;
  std::vector<Sample> samples;
};

// The dive's Petrel Native Format records.
std::vector<uint8_t> DiveRecords(const Dive& dive);
// The dive in the older layout: a 128-byte header, 32-byte samples without a type byte, a
// 128-byte footer (totals in whole metres and minutes) and a 128-byte final block.
std::vector<uint8_t> OlderLayoutDive(const Dive& dive);

class Petrel : public velmora::EngineTransport {
 public:
  explicit Petrel(std::vector<Dive> dives) : dives_(std::move(dives)) {}
  // Dive blocks go unanswered once this many dives have been sent.
  size_t silent_after_dives = std::numeric_limits<size_t>::max();
  size_t notification_size = 20;
  // The answer to the model number (0x8060), as newer firmware gives it.
  std::vector<uint8_t> model_answer{9};
  // Identifiers refused with a negative answer, as older firmware refuses 0x8060.
  std::vector<unsigned> refused;
  // Manifest entries (0 = newest) with another mark than a live dive's A5C4: 5A23 marks a
  // deleted dive, whose log stays in memory.
  std::map<size_t, unsigned> marks;
  // Dives (0 = newest) whose log is cut to this many bytes.
  std::map<size_t, size_t> cut;
  // The log base the computer reports; any but 0x80000000 stores the older layout, which is
  // uploaded from 0xC0000000.
  uint32_t log_base = 0x80000000;

  std::vector<uint8_t> Read(size_t max) override;
  void Write(const uint8_t* data, size_t size) override;
  void Sleep(unsigned) override {}

  size_t reads = 0;

 private:
  void Handle(const std::vector<uint8_t>& payload);
  void Answer(const std::vector<uint8_t>& payload);

  std::vector<Dive> dives_;
  std::deque<std::vector<uint8_t>> notifications_;
  std::vector<uint8_t> incoming_;
  bool escaped_ = false;
  std::vector<std::vector<uint8_t>> blocks_;
  size_t dives_sent_ = 0;
  bool sending_dive_ = false;
};

}  // namespace fake

#endif
