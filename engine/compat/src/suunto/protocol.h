// Command exchanges with an EON Steel-family computer: the 12-byte command header (command,
// session magic, sequence number, length), the CRC, and the checks on every answer.
#ifndef VELMORA_SUUNTO_PROTOCOL_H
#define VELMORA_SUUNTO_PROTOCOL_H

#include <cstdint>
#include <vector>

#include "../internal.h"

namespace suunto {

constexpr uint16_t kCmdInit = 0x0000;
constexpr uint16_t kCmdFileOpen = 0x0010;
constexpr uint16_t kCmdFileRead = 0x0110;
constexpr uint16_t kCmdFileClose = 0x0510;
constexpr uint16_t kCmdFileStat = 0x0710;
constexpr uint16_t kCmdDirOpen = 0x0810;
constexpr uint16_t kCmdDirRead = 0x0910;
constexpr uint16_t kCmdDirClose = 0x0A10;

constexpr size_t kHeaderSize = 12;
constexpr size_t kCrcSize = 4;
// The most data one answer carries; a file read asks for at most kReadSize of it.
constexpr size_t kMaxAnswer = 2048;
constexpr size_t kReadSize = 1024;
// Commands carry short arguments only (a path at most); the unit takes no more.
constexpr size_t kMaxCommandData = 64;

uint16_t Le16(const uint8_t* p);
uint32_t Le32(const uint8_t* p);
void PutLe32(std::vector<uint8_t>& out, uint32_t value);

class Link {
 public:
  Link(dc_context_t* context, dc_iostream_t* stream) : context_(context), stream_(stream) {}

  // The handshake: answers the unit's identity block and starts the session's magic.
  dc_status_t Init(std::vector<uint8_t>& identity);
  dc_status_t Transfer(uint16_t command, const std::vector<uint8_t>& data,
                       std::vector<uint8_t>& answer);

 private:
  dc_status_t Send(uint16_t command, const std::vector<uint8_t>& data);
  dc_status_t Receive(std::vector<uint8_t>& packet);

  dc_context_t* context_;
  dc_iostream_t* stream_;
  uint32_t magic_ = 1;
  uint16_t sequence_ = 0;
};

}  // namespace suunto

#endif
