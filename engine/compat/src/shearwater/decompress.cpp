/*
 * Expands a dive in two passes: the 9-bit codes of each block are appended to one growing buffer,
 * then the XOR chain is undone in place over the whole result.
 */
#include "decompress.h"

namespace shearwater {

bool DecodeBlock(const uint8_t* data, size_t size, size_t limit, std::vector<uint8_t>& out,
                 bool* final) {
  const size_t bits = size * 8;
  if (bits % 9 != 0) return false;
  for (size_t offset = 0; offset + 9 <= bits; offset += 9) {
    // A code spans two bytes; both lie inside the block because offset + 9 <= bits.
    const size_t byte = offset / 8;
    // At offset 9 the code starts at bit 1 of byte 1: the shift is 6, dropping the 6 bits after
    // it.
    const unsigned shift = 7 - static_cast<unsigned>(offset % 8);
    const unsigned pair = (static_cast<unsigned>(data[byte]) << 8) | data[byte + 1];
    const unsigned code = (pair >> shift) & 0x1FF;
    if (code & 0x100) {
      if (out.size() >= limit) return false;
      out.push_back(static_cast<uint8_t>(code & 0xFF));
    } else if (code == 0) {
      if (final) *final = true;
      return true;
    } else {
      if (out.size() + code > limit) return false;
      out.resize(out.size() + code, 0);
    }
  }
  return true;
}

void UndoXor(std::vector<uint8_t>& data) {
  // Must run forwards: byte 64 needs byte 32 already restored.
  for (size_t i = 32; i < data.size(); ++i) data[i] ^= data[i - 32];
}

}  // namespace shearwater
