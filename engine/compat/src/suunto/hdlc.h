// The EON Steel family's Bluetooth LE byte layer: each command and each answer is one
// HDLC-style frame (0x7E flags, 0x7D escapes) whose packet ends in a CRC-32.
#ifndef VELMORA_SUUNTO_HDLC_H
#define VELMORA_SUUNTO_HDLC_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace suunto {

constexpr uint8_t kFlag = 0x7E;
constexpr uint8_t kEscape = 0x7D;
constexpr uint8_t kEscapeBit = 0x20;

// The reflected CRC-32 of zlib and Ethernet ("123456789" gives 0xCBF43926).
uint32_t Crc32(const uint8_t* data, size_t size);

// Flag, the escaped bytes, flag.
std::vector<uint8_t> HdlcEncode(const uint8_t* data, size_t size);

// Reassembles one frame from notifications in arrival order. Bytes before the opening flag
// are line noise and dropped; an empty frame (two flags in a row) is taken as a new opening.
class HdlcDecoder {
 public:
  enum class Step { kMore, kDone, kError };
  explicit HdlcDecoder(size_t capacity) : capacity_(capacity) {}
  // Consumes data up to and including the closing flag; what follows it is not looked at.
  Step Feed(const uint8_t* data, size_t size);
  const std::vector<uint8_t>& frame() const { return frame_; }

 private:
  size_t capacity_;
  bool open_ = false;
  bool escaped_ = false;
  std::vector<uint8_t> frame_;
};

}  // namespace suunto

#endif
