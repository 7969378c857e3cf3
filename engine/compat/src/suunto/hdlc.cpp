/*
 * Turns a packet into a flagged, escaped frame and back, and computes the checksum. The decoder
 * keeps its flags and partial frame between Feed calls, so a frame, or even an escape pair, may be
 * split across notifications. Nothing resets it, so each frame needs a new HdlcDecoder.
 */
#include "hdlc.h"

#include <array>

namespace suunto {
namespace {

std::array<uint32_t, 256> MakeTable() {
  std::array<uint32_t, 256> table{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[i] = c;
  }
  return table;
}

}  // namespace

uint32_t Crc32(const uint8_t* data, size_t size) {
  static const std::array<uint32_t, 256> kTable = MakeTable();
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = 0; i < size; ++i) crc = kTable[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
  return crc ^ 0xFFFFFFFFu;
}

std::vector<uint8_t> HdlcEncode(const uint8_t* data, size_t size) {
  std::vector<uint8_t> out;
  out.reserve(size + size / 8 + 2);
  out.push_back(kFlag);
  for (size_t i = 0; i < size; ++i) {
    // Both special bytes are escaped so that a flag only ever marks a frame's edge: 7E becomes 7D
    // 5E and 7D becomes 7D 5D.
    if (data[i] == kFlag || data[i] == kEscape) {
      out.push_back(kEscape);
      out.push_back(data[i] ^ kEscapeBit);
    } else {
      out.push_back(data[i]);
    }
  }
  out.push_back(kFlag);
  return out;
}

HdlcDecoder::Step HdlcDecoder::Feed(const uint8_t* data, size_t size) {
  for (size_t i = 0; i < size; ++i) {
    const uint8_t c = data[i];
    if (c == kFlag) {
      if (escaped_) return Step::kError;
      if (open_ && !frame_.empty()) return Step::kDone;
      open_ = true;
      continue;
    }
    if (!open_) continue;
    if (c == kEscape) {
      if (escaped_) return Step::kError;
      escaped_ = true;
      continue;
    }
    // The capacity counts bytes after unescaping, so an escape pair uses one.
    if (frame_.size() >= capacity_) return Step::kError;
    frame_.push_back(escaped_ ? c ^ kEscapeBit : c);
    escaped_ = false;
  }
  return Step::kMore;
}

}  // namespace suunto
