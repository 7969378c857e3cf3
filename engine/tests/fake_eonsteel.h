// An EON Steel-family computer in memory, for driving whole runs natively (under the
// sanitizers): a file system of SBEM dive files behind the family's HDLC command link.
#ifndef VELMORA_TESTS_FAKE_EONSTEEL_H
#define VELMORA_TESTS_FAKE_EONSTEEL_H

#include <cstdint>
#include <deque>
#include <limits>
#include <string>
#include <vector>

#include "engine.h"

namespace fake {

// Builds dive files: descriptors, then records of the declared types.
class SbemWriter {
 public:
  SbemWriter();
  void Declare(unsigned type, const std::string& text);
  void Record(unsigned type, const std::vector<uint8_t>& data);
  void Raw(const std::vector<uint8_t>& bytes) { out_.insert(out_.end(), bytes.begin(), bytes.end()); }
  const std::vector<uint8_t>& bytes() const { return out_; }

 private:
  std::vector<uint8_t> out_;
};

struct EonSample {
  unsigned delta_ms;
  unsigned depth_cm;
  int temperature_dc;
  int ndl_min;  // -1: none (a ceiling instead)
  unsigned ceiling_cm;
};

struct EonDive {
  uint32_t stamp;  // wall-clock seconds since 1970: the file's name and the fingerprint
  std::vector<std::pair<unsigned, unsigned>> gases;  // O2 %, He %
  std::vector<EonSample> samples;
  unsigned gas_switch_at = 0;  // sample index after which gas 2 is breathed; 0: never
};

// The dive file of a dive, as the family writes it (with types the driver does not read).
std::vector<uint8_t> EonDiveFile(const EonDive& dive);

class EonSteel : public velmora::EngineTransport {
 public:
  explicit EonSteel(std::vector<EonDive> dives);
  // A file stands in for a dive's own (a broken or odd file).
  void ReplaceFile(size_t dive, std::vector<uint8_t> bytes) { files_[dive] = std::move(bytes); }

  std::string name = "EON Core";
  std::string serial = "2011100117";
  uint32_t firmware = 0x02040600;
  size_t notification_size = 20;
  size_t silent_after_dives = std::numeric_limits<size_t>::max();
  bool bad_crc = false;
  uint32_t stat_size = 0;  // non-zero: what stat reports instead of the true size
  std::vector<std::string> extra_entries;  // more names in the directory (files)

  std::vector<uint8_t> Read(size_t max) override;
  void Write(const uint8_t* data, size_t size) override;
  void Sleep(unsigned) override {}

  size_t reads = 0;
  std::vector<uint16_t> commands;  // every command received, in order

 private:
  void Handle(const std::vector<uint8_t>& packet);
  void Answer(uint16_t command, uint32_t magic, uint16_t sequence, const std::vector<uint8_t>& data);

  std::vector<EonDive> dives_;
  std::vector<std::vector<uint8_t>> files_;
  std::deque<std::vector<uint8_t>> notifications_;
  std::vector<uint8_t> incoming_;
  bool open_ = false, escaped_ = false;
  int file_ = -1;
  size_t offset_ = 0;
  size_t opened_ = 0;
  bool listed_ = false;
};

}  // namespace fake

#endif
