// Request/response exchanges with a Shearwater computer over a BLE stream: the packet
// header, read-by-identifier and the block upload of a memory range.
#ifndef VELMORA_SHEARWATER_PROTOCOL_H
#define VELMORA_SHEARWATER_PROTOCOL_H

#include <cstdint>
#include <vector>

#include "../internal.h"

namespace shearwater {

constexpr unsigned kIdSerial = 0x8010;
constexpr unsigned kIdFirmware = 0x8011;
constexpr unsigned kIdLogUpload = 0x8021;
constexpr unsigned kIdHardware = 0x8050;
constexpr unsigned kIdModel = 0x8060;

class Link {
 public:
  Link(dc_context_t* context, dc_iostream_t* stream) : context_(context), stream_(stream) {}

  // Sends payload in one packet; with want_answer, receives the answer's payload.
  dc_status_t Transfer(const std::vector<uint8_t>& payload, std::vector<uint8_t>* answer);
  // DC_STATUS_UNSUPPORTED when the computer refuses the identifier (a negative answer), so
  // that a caller can try another; any other failure is a protocol or link error.
  dc_status_t ReadById(unsigned id, std::vector<uint8_t>& value);
  // Uploads size bytes from address, decompressing when compressed.
  dc_status_t Upload(uint32_t address, uint32_t size, bool compressed, std::vector<uint8_t>& out);

 private:
  dc_status_t Send(const std::vector<uint8_t>& packet);
  dc_status_t Receive(std::vector<uint8_t>& packet);

  dc_context_t* context_;
  dc_iostream_t* stream_;
};

}  // namespace shearwater

#endif
