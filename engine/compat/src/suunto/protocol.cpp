/*
 * Runs one command and its answer at a time. Transfer has Send build, checksum and write the
 * packet, has Receive collect one frame, then checks size, CRC and header fields before handing
 * over the data. The session lives in magic_ and sequence_, which Send writes into each header and
 * Transfer compares with the answer, so Init has to succeed before other commands.
 */
#include "protocol.h"

#include "hdlc.h"

namespace suunto {
namespace {
// The host writes a frame in pieces of one default ATT payload.
constexpr size_t kWritePiece = 20;
// A notification is at most one ATT payload; this holds the largest.
constexpr size_t kNotificationMax = 1024;
}  // namespace

uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t Le32(const uint8_t* p) {
  return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}
void PutLe32(std::vector<uint8_t>& out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

dc_status_t Link::Send(uint16_t command, const std::vector<uint8_t>& data) {
  if (data.size() > kMaxCommandData) return DC_STATUS_INVALIDARGS;
  std::vector<uint8_t> packet{static_cast<uint8_t>(command), static_cast<uint8_t>(command >> 8)};
  PutLe32(packet, magic_);
  packet.push_back(static_cast<uint8_t>(sequence_));
  packet.push_back(static_cast<uint8_t>(sequence_ >> 8));
  PutLe32(packet, static_cast<uint32_t>(data.size()));
  packet.insert(packet.end(), data.begin(), data.end());
  // The CRC covers the header and data before it, so it must be appended last and before the
  // escaping.
  PutLe32(packet, Crc32(packet.data(), packet.size()));

  const std::vector<uint8_t> frame = HdlcEncode(packet.data(), packet.size());
  // A 45-byte frame goes out as pieces of 20, 20 and 5 bytes.
  for (size_t at = 0; at < frame.size(); at += kWritePiece) {
    const size_t n = frame.size() - at < kWritePiece ? frame.size() - at : kWritePiece;
    dc_status_t rc = dc_iostream_write(stream_, frame.data() + at, n, nullptr);
    if (rc != DC_STATUS_SUCCESS) {
      DC_LOG_ERROR(context_, "Failed to send the command.");
      return rc;
    }
  }
  return DC_STATUS_SUCCESS;
}

dc_status_t Link::Receive(std::vector<uint8_t>& packet) {
  // Room for the largest whole packet: 12 + 2048 + 4 = 2064 bytes.
  HdlcDecoder decoder(kHeaderSize + kMaxAnswer + kCrcSize);
  std::vector<uint8_t> buffer(kNotificationMax);
  for (;;) {
    size_t got = 0;
    dc_status_t rc = dc_iostream_read(stream_, buffer.data(), buffer.size(), &got);
    if (rc != DC_STATUS_SUCCESS) {
      DC_LOG_ERROR(context_, "Failed to receive the packet.");
      return rc;
    }
    switch (decoder.Feed(buffer.data(), got)) {
      case HdlcDecoder::Step::kMore:
        continue;
      case HdlcDecoder::Step::kError:
        DC_LOG_ERROR(context_, "Malformed or oversized HDLC frame.");
        return DC_STATUS_PROTOCOL;
      case HdlcDecoder::Step::kDone:
        packet = decoder.frame();
        return DC_STATUS_SUCCESS;
    }
  }
}

dc_status_t Link::Transfer(uint16_t command, const std::vector<uint8_t>& data,
                           std::vector<uint8_t>& answer) {
  dc_status_t rc = Send(command, data);
  if (rc != DC_STATUS_SUCCESS) return rc;
  std::vector<uint8_t> packet;
  rc = Receive(packet);
  if (rc != DC_STATUS_SUCCESS) return rc;

  // With at least 16 bytes, the fixed header offsets below are in range and body - kHeaderSize
  // cannot wrap; exactly 16 is an answer without data.
  if (packet.size() < kHeaderSize + kCrcSize) {
    DC_LOG_ERROR(context_, "Invalid packet length (%u).", static_cast<unsigned>(packet.size()));
    return DC_STATUS_PROTOCOL;
  }
  const size_t body = packet.size() - kCrcSize;
  const uint32_t crc = Le32(packet.data() + body), computed = Crc32(packet.data(), body);
  if (crc != computed) {
    DC_LOG_ERROR(context_, "Invalid checksum (expected %08x, received %08x).", computed, crc);
    return DC_STATUS_PROTOCOL;
  }
  const unsigned reply = Le16(packet.data());
  const uint32_t magic = Le32(packet.data() + 2);
  const unsigned sequence = Le16(packet.data() + 6);
  const uint32_t length = Le32(packet.data() + 8);
  // The handshake's answer sets the magic; every later answer carries ours plus five.
  if (command != kCmdInit && reply != command) {
    DC_LOG_ERROR(context_, "Unexpected command reply (received %04x, expected %04x).", reply,
                 static_cast<unsigned>(command));
    return DC_STATUS_PROTOCOL;
  }
  if (command != kCmdInit && magic != magic_ + 5) {
    DC_LOG_ERROR(context_, "Unexpected magic value (received %08x, expected %08x).", magic,
                 magic_ + 5);
    return DC_STATUS_PROTOCOL;
  }
  // Checked for the handshake too, whose answer must carry the 0 that Init set.
  if (sequence != sequence_) {
    DC_LOG_ERROR(context_, "Unexpected sequence number (received %04x, expected %04x).",
                 sequence, static_cast<unsigned>(sequence_));
    return DC_STATUS_PROTOCOL;
  }
  // The length field counts the data alone, without header or CRC: a 30-byte packet must say 14.
  if (length != body - kHeaderSize) {
    DC_LOG_ERROR(context_, "Unexpected number of bytes (received %u, expected %u).",
                 static_cast<unsigned>(body - kHeaderSize), length);
    return DC_STATUS_PROTOCOL;
  }
  answer.assign(packet.begin() + kHeaderSize, packet.begin() + body);
  // Keeps the upper half of the unit's magic and sets the lower to 5: 0x12345678 becomes
  // 0x12340005, and later answers must then carry 0x1234000A.
  if (command == kCmdInit) magic_ = (magic & 0xFFFF0000u) | 0x0005u;
  // Moves on only after every check has passed, so a failed exchange leaves the number as it was.
  // It wraps from 0xFFFF to 0, matching the two-byte field.
  ++sequence_;
  return DC_STATUS_SUCCESS;
}

// Both fields are reset before the transfer because Send puts them into the handshake's own
// header; calling this again therefore starts a new session.
dc_status_t Link::Init(std::vector<uint8_t>& identity) {
  magic_ = 1;
  sequence_ = 0;
  return Transfer(kCmdInit, {0x02, 0x00, 0x2A, 0x00}, identity);
}

}  // namespace suunto
