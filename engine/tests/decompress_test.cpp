/*
 * Tests the block decoder and the XOR step on data built in memory. Pack turns lists of 9-bit
 * codes into bytes, so a case can be read code by code. DecodeBlock is checked for its output, its
 * final flag and its refusals, UndoXor for restoring a buffer in place.
 */
#include <gtest/gtest.h>

#include <memory>

#include "shearwater/decompress.h"

using Bytes = std::vector<uint8_t>;

namespace {

// Packs 9-bit codes, most significant bit first.
Bytes Pack(const std::vector<unsigned>& codes) {
  Bytes out;
  unsigned acc = 0;
  int bits = 0;
  for (unsigned code : codes) {
    // At most 7 bits wait from the code before, so the 16 bits still needed fit; older ones are
    // dropped by the cast below.
    acc = (acc << 9) | code;
    bits += 9;
    while (bits >= 8) out.push_back(uint8_t(acc >> (bits - 8))), bits -= 8;
  }
  if (bits) out.push_back(uint8_t(acc << (8 - bits)));
  return out;
}

}  // namespace

TEST(Decompress, LiteralsRunsAndTheEndCode) {
  struct Case {
    std::vector<unsigned> codes;
    Bytes expected;
    bool final;
  };
  // 0x141 is the literal 0x41, 0x003 a run of three zeros, and 0 the end, after which 0x1BB is
  // ignored. Eight literals without an end code leave final false.
  const Case cases[] = {
      {{0x141, 0x003, 0x1FF, 0, 0, 0, 0, 0}, {0x41, 0, 0, 0, 0xFF}, true},
      {{0x101, 0x102, 0x103, 0x104, 0x105, 0x106, 0x107, 0x108}, {1, 2, 3, 4, 5, 6, 7, 8}, false},
      {{0x0FF, 0x1AA, 0, 0x1BB, 0, 0, 0, 0},
       [] {
         Bytes b(255, 0);
         b.push_back(0xAA);
         return b;
       }(),
       true},
  };
  for (const Case& c : cases) {
    const Bytes block = Pack(c.codes);
    ASSERT_EQ(block.size(), 9u);
    Bytes out;
    bool final = false;
    EXPECT_TRUE(shearwater::DecodeBlock(block.data(), block.size(), 1 << 20, out, &final));
    EXPECT_EQ(out, c.expected);
    EXPECT_EQ(final, c.final);
  }
}

TEST(Decompress, RefusesToDecodePastTheBlockOrTheLimit) {
  struct Case {
    Bytes block;
    size_t limit;
  };
  const Case cases[] = {
      {Pack({0x141, 0x142, 0x143, 0x144}), 100},  // 36 bits in 5 bytes: a partial code
      {Bytes{0xFF}, 100},
      {Pack({0x0FF, 0x0FF, 0x1AA, 0, 0, 0, 0, 0}), 300},
  };
  for (const Case& c : cases) {
    // An exact-size heap copy, so any read past its end is caught by the sanitizer.
    std::unique_ptr<uint8_t[]> exact(new uint8_t[c.block.size()]);
    std::copy(c.block.begin(), c.block.end(), exact.get());
    Bytes out;
    EXPECT_FALSE(shearwater::DecodeBlock(exact.get(), c.block.size(), c.limit, out, nullptr));
  }
}

TEST(Decompress, XorStepUndoesEachBlockAgainstTheOneBefore) {
  Bytes plain(96);
  for (size_t i = 0; i < plain.size(); ++i) plain[i] = uint8_t(i * 7 + 3);
  Bytes coded(plain);
  // XORs with the plain bytes, so decoding must go front to back, using blocks already restored.
  for (size_t i = 32; i < plain.size(); ++i) coded[i] = plain[i] ^ plain[i - 32];
  shearwater::UndoXor(coded);
  EXPECT_EQ(coded, plain);

  Bytes shorter{1, 2, 3};
  shearwater::UndoXor(shorter);
  EXPECT_EQ(shorter, (Bytes{1, 2, 3}));
}
