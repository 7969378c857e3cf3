// The Shearwater BLE byte layers: SLIP packets carried in frames of at most 32 bytes, each
// written frame and each notification opening with a 2-byte frame header.
#ifndef VELMORA_SHEARWATER_FRAMING_H
#define VELMORA_SHEARWATER_FRAMING_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace shearwater {

constexpr size_t kFrameSize = 32;
constexpr size_t kFrameHeader = 2;

// SLIP-escapes the packet, ends it, and cuts it into frames headed by {frame count, index}.
std::vector<std::vector<uint8_t>> EncodeFrames(const uint8_t* packet, size_t size);

// Reassembles one SLIP packet from notification bodies (frame headers already removed).
class SlipDecoder {
 public:
  enum class Step { kMore, kDone, kError };
  explicit SlipDecoder(size_t capacity) : capacity_(capacity) {}
  Step Feed(const uint8_t* data, size_t size);
  const std::vector<uint8_t>& packet() const { return packet_; }

 private:
  size_t capacity_;
  bool escaped_ = false;
  std::vector<uint8_t> packet_;
};

}  // namespace shearwater

#endif
