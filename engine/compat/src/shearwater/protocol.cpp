/*
 * Each exchange is one packet out and, where an answer is wanted, one packet back. Transfer puts a
 * four-byte header before the payload, Send writes the packet as SLIP frames, Receive joins the
 * incoming frames, and Transfer checks and strips the header. ReadById and Upload build on
 * Transfer and check the answer codes themselves. Link keeps only its two pointers between calls,
 * and Upload's opening, block and closing requests have to go out in that order.
 */
#include "protocol.h"

#include "decompress.h"
#include "framing.h"

namespace shearwater {
namespace {
// The header's length byte holds the payload size plus one, so 254 gives 255, the most a byte can
// hold.
constexpr size_t kMaxPayload = 254;
// A notification is at most one ATT payload; reading with room for the largest keeps each
// notification, and so each frame header, in one read.
constexpr size_t kNotificationMax = 1024;
}  // namespace

dc_status_t Link::Send(const std::vector<uint8_t>& packet) {
  for (const auto& frame : EncodeFrames(packet.data(), packet.size())) {
    size_t written = 0;
    dc_status_t rc = dc_iostream_write(stream_, frame.data(), frame.size(), &written);
    if (rc != DC_STATUS_SUCCESS) {
      DC_LOG_ERROR(context_, "Failed to send the packet.");
      return rc;
    }
  }
  return DC_STATUS_SUCCESS;
}

dc_status_t Link::Receive(std::vector<uint8_t>& packet) {
  SlipDecoder decoder(kMaxPayload + 4);
  std::vector<uint8_t> buffer(kNotificationMax);
  for (;;) {
    size_t got = 0;
    dc_status_t rc = dc_iostream_read(stream_, buffer.data(), buffer.size(), &got);
    if (rc != DC_STATUS_SUCCESS) {
      DC_LOG_ERROR(context_, "Failed to receive the packet.");
      return rc;
    }
    // Keeps the subtraction below from wrapping round; a read of just the frame header passes and
    // feeds the decoder zero bytes.
    if (got < kFrameHeader) {
      DC_LOG_ERROR(context_, "Invalid packet length (%u).", static_cast<unsigned>(got));
      return DC_STATUS_PROTOCOL;
    }
    switch (decoder.Feed(buffer.data() + kFrameHeader, got - kFrameHeader)) {
      case SlipDecoder::Step::kMore:
        continue;
      case SlipDecoder::Step::kError:
        DC_LOG_ERROR(context_, "Malformed or oversized SLIP packet.");
        return DC_STATUS_PROTOCOL;
      case SlipDecoder::Step::kDone:
        packet = decoder.packet();
        return DC_STATUS_SUCCESS;
    }
  }
}

dc_status_t Link::Transfer(const std::vector<uint8_t>& payload, std::vector<uint8_t>* answer) {
  if (payload.size() > kMaxPayload) return DC_STATUS_INVALIDARGS;
  // The third byte counts the payload and the zero after it: payload 22 80 10 goes out as FF 01 04
  // 00 22 80 10.
  std::vector<uint8_t> packet{0xFF, 0x01, static_cast<uint8_t>(payload.size() + 1), 0x00};
  packet.insert(packet.end(), payload.begin(), payload.end());
  dc_status_t rc = Send(packet);
  if (rc != DC_STATUS_SUCCESS || !answer) return rc;

  rc = Receive(packet);
  if (rc != DC_STATUS_SUCCESS) return rc;
  // The answer carries the first two bytes swapped. The size test comes first so that the indexing
  // is valid; a length byte of 7 then demands 10 bytes in all, six of them payload.
  if (packet.size() < 4 || packet[0] != 0x01 || packet[1] != 0xFF || packet[3] != 0x00 ||
      packet[2] < 1 || packet[2] - 1u + 4u != packet.size()) {
    DC_LOG_ERROR(context_, "Invalid packet header.");
    return DC_STATUS_PROTOCOL;
  }
  answer->assign(packet.begin() + 4, packet.end());
  return DC_STATUS_SUCCESS;
}

dc_status_t Link::ReadById(unsigned id, std::vector<uint8_t>& value) {
  const uint8_t hi = static_cast<uint8_t>(id >> 8), lo = static_cast<uint8_t>(id);
  std::vector<uint8_t> answer;
  dc_status_t rc = Transfer({0x22, hi, lo}, &answer);
  if (rc != DC_STATUS_SUCCESS) return rc;
  // A refusal is 7F, the refused request's code, a reason.
  if (answer.size() == 3 && answer[0] == 0x7F && answer[1] == 0x22) {
    DC_LOG_WARNING(context_, "Identifier %04x refused (reason %02x).", id, answer[2]);
    return DC_STATUS_UNSUPPORTED;
  }
  // An accepted answer is the request's code plus 0x40 and the identifier again: 62 80 10 for
  // 0x8010, then the value, which may be empty.
  if (answer.size() < 3 || answer[0] != 0x62 || answer[1] != hi || answer[2] != lo) {
    DC_LOG_ERROR(context_, "Unexpected response packet.");
    return DC_STATUS_PROTOCOL;
  }
  value.assign(answer.begin() + 3, answer.end());
  return DC_STATUS_SUCCESS;
}

// Clears out before the first request; after a failure it may hold part of the range. The request
// carries three bytes of size, so size must not exceed 0xFFFFFF.
dc_status_t Link::Upload(uint32_t address, uint32_t size, bool compressed,
                         std::vector<uint8_t>& out) {
  out.clear();
  std::vector<uint8_t> answer;
  const std::vector<uint8_t> init{0x35,
                                  static_cast<uint8_t>(compressed ? 0x10 : 0x00),
                                  0x34,
                                  static_cast<uint8_t>(address >> 24),
                                  static_cast<uint8_t>(address >> 16),
                                  static_cast<uint8_t>(address >> 8),
                                  static_cast<uint8_t>(address),
                                  static_cast<uint8_t>(size >> 16),
                                  static_cast<uint8_t>(size >> 8),
                                  static_cast<uint8_t>(size)};
  dc_status_t rc = Transfer(init, &answer);
  if (rc != DC_STATUS_SUCCESS) return rc;
  if (answer.size() != 3 || answer[0] != 0x75 || answer[1] != 0x10) {
    DC_LOG_ERROR(context_, "Unexpected response packet.");
    return DC_STATUS_PROTOCOL;
  }

  // A dive's record stream is far smaller than its nominal range; this bounds what a
  // misbehaving device can make us allocate.
  const size_t limit = compressed ? size_t{16} << 20 : size;
  bool final = false;
  // Block numbers start at 1 and wrap from 255 to 0; each answer has to echo the one asked for.
  uint8_t block = 1;
  // Counts bytes as they arrive, before decompression, so it is compared with size and not with
  // limit.
  size_t received = 0;
  while (received < size && !final) {
    rc = Transfer({0x36, block}, &answer);
    if (rc != DC_STATUS_SUCCESS) return rc;
    if (answer.size() < 2 || answer[0] != 0x76 || answer[1] != block) {
      DC_LOG_ERROR(context_, "Unexpected response packet.");
      return DC_STATUS_PROTOCOL;
    }
    const size_t length = answer.size() - 2;
    // Tested before anything is appended: with size 100 and 90 received, a block of 10 is taken
    // and one of 11 fails.
    if (received + length > size) {
      DC_LOG_ERROR(context_, "Unexpected packet size.");
      return DC_STATUS_PROTOCOL;
    }
    if (compressed) {
      if (!DecodeBlock(answer.data() + 2, length, limit, out, &final)) {
        DC_LOG_ERROR(context_, "Decompression error (LRE phase).");
        return DC_STATUS_PROTOCOL;
      }
    } else {
      out.insert(out.end(), answer.begin() + 2, answer.end());
    }
    // An empty block would never finish the range.
    if (length == 0 && !final) {
      DC_LOG_ERROR(context_, "Empty block.");
      return DC_STATUS_PROTOCOL;
    }
    received += length;
    ++block;
  }
  if (compressed) UndoXor(out);

  // Sent even when size is zero and no block was requested; a bad answer here fails the upload
  // although out is filled.
  rc = Transfer({0x37}, &answer);
  if (rc != DC_STATUS_SUCCESS) return rc;
  if (answer.size() != 2 || answer[0] != 0x77 || answer[1] != 0x00) {
    DC_LOG_ERROR(context_, "Unexpected response packet.");
    return DC_STATUS_PROTOCOL;
  }
  return DC_STATUS_SUCCESS;
}

}  // namespace shearwater
