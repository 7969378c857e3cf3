// The two stages that undo the compression of a downloaded dive.
#ifndef VELMORA_SHEARWATER_DECOMPRESS_H
#define VELMORA_SHEARWATER_DECOMPRESS_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace shearwater {

// Decodes one block of 9-bit codes (high bit set: a literal byte; else a run of that many
// zero bytes; zero: the end of the stream) and appends to out. False when the block is not
// a whole number of codes or the output would pass limit. *final is set at the end code.
bool DecodeBlock(const uint8_t* data, size_t size, size_t limit, std::vector<uint8_t>& out,
                 bool* final);

// Every byte from the second 32-byte block on is XOR-ed with the byte 32 before it, in order.
void UndoXor(std::vector<uint8_t>& data);

}  // namespace shearwater

#endif
