/*
 * Checks both directions of the byte framing: packets escaped and split into frames on the way
 * out, and a stream of fed bytes put back into a packet on the way in.
 */
#include <gtest/gtest.h>

#include "shearwater/framing.h"

using shearwater::EncodeFrames;
using shearwater::SlipDecoder;
using Bytes = std::vector<uint8_t>;

TEST(Frames, EscapeEndAndSplitAtThirtyTwoBytes) {
  struct Case {
    Bytes packet;
    std::vector<Bytes> frames;
  };
  Bytes forty(40, 0x11);
  Bytes first{2, 0};
  // 30 payload bytes and the two header bytes fill the 32; the other 10 and the end byte go
  // second.
  first.insert(first.end(), 30, 0x11);
  Bytes second{2, 1};
  second.insert(second.end(), 10, 0x11);
  second.push_back(0xC0);
  const Case cases[] = {
      {{0x01}, {{1, 0, 0x01, 0xC0}}},
      {{0xC0, 0xDB, 0x05}, {{1, 0, 0xDB, 0xDC, 0xDB, 0xDD, 0x05, 0xC0}}},
      {forty, {first, second}},
  };
  for (const Case& c : cases) {
    const auto frames = EncodeFrames(c.packet.data(), c.packet.size());
    EXPECT_EQ(frames, c.frames);
    for (const auto& frame : frames) EXPECT_LE(frame.size(), 32u);
  }
}

TEST(Slip, ReassemblesAcrossFeedsAndUnescapes) {
  SlipDecoder decoder(16);
  // The escape pair is split between the feeds, and 0x99 after the end must stay out of the
  // packet.
  const Bytes a{0xC0, 0x01, 0xDB}, b{0xDC, 0x02, 0xC0, 0x99};
  EXPECT_EQ(decoder.Feed(a.data(), a.size()), SlipDecoder::Step::kMore);
  EXPECT_EQ(decoder.Feed(b.data(), b.size()), SlipDecoder::Step::kDone);
  EXPECT_EQ(decoder.packet(), (Bytes{0x01, 0xC0, 0x02}));
}

TEST(Slip, RefusesEscapedSpecialsAndOverflow) {
  struct Case {
    Bytes bytes;
    size_t capacity;
  };
  const Case cases[] = {
      {{0x01, 0xDB, 0xC0}, 16},
      {{0x01, 0xDB, 0xDB}, 16},
      {{0x01, 0x02, 0x03, 0xC0}, 2},
  };
  for (const Case& c : cases) {
    SlipDecoder decoder(c.capacity);
    EXPECT_EQ(decoder.Feed(c.bytes.data(), c.bytes.size()), SlipDecoder::Step::kError);
  }
}
