/*
 * Turns an outgoing packet into escaped, numbered frames, and rebuilds an incoming packet from
 * bodies fed in one after another. The decoder keeps its partial packet and escape state between
 * calls and does not reset itself, so each packet needs a new one.
 */
#include "framing.h"

namespace shearwater {
namespace {
constexpr uint8_t kEnd = 0xC0;
constexpr uint8_t kEsc = 0xDB;
constexpr uint8_t kEscEnd = 0xDC;
constexpr uint8_t kEscEsc = 0xDD;
constexpr size_t kPayload = kFrameSize - kFrameHeader;
}  // namespace

std::vector<std::vector<uint8_t>> EncodeFrames(const uint8_t* packet, size_t size) {
  std::vector<uint8_t> slip;
  // Worst case: each byte is escaped into two, plus the closing END.
  slip.reserve(size * 2 + 1);
  for (size_t i = 0; i < size; ++i) {
    if (packet[i] == kEnd) {
      slip.push_back(kEsc);
      slip.push_back(kEscEnd);
    } else if (packet[i] == kEsc) {
      slip.push_back(kEsc);
      slip.push_back(kEscEsc);
    } else {
      slip.push_back(packet[i]);
    }
  }
  slip.push_back(kEnd);

  // Rounds up: 31 escaped bytes give (31 + 29) / 30 = 2 frames, the last holding 1 byte and left
  // unpadded.
  const size_t count = (slip.size() + kPayload - 1) / kPayload;
  std::vector<std::vector<uint8_t>> frames;
  for (size_t index = 0; index < count; ++index) {
    const size_t from = index * kPayload;
    const size_t to = from + kPayload < slip.size() ? from + kPayload : slip.size();
    std::vector<uint8_t> frame{static_cast<uint8_t>(count), static_cast<uint8_t>(index)};
    frame.insert(frame.end(), slip.begin() + from, slip.begin() + to);
    frames.push_back(std::move(frame));
  }
  return frames;
}

SlipDecoder::Step SlipDecoder::Feed(const uint8_t* data, size_t size) {
  for (size_t i = 0; i < size; ++i) {
    uint8_t c = data[i];
    if (c == kEnd || c == kEsc) {
      if (escaped_) return Step::kError;
      if (c == kEsc) {
        escaped_ = true;
        continue;
      }
      // Leading END bytes only flush line noise; an empty packet is not an answer.
      if (!packet_.empty()) return Step::kDone;
      continue;
    }
    if (escaped_) {
      if (c == kEscEnd) c = kEnd;
      if (c == kEscEsc) c = kEsc;
      // The flag outlives a call, so an escape pair may be split across two notifications.
      escaped_ = false;
    }
    if (packet_.size() >= capacity_) return Step::kError;
    packet_.push_back(c);
  }
  return Step::kMore;
}

}  // namespace shearwater
