/*
 * Builds dive logs in two layouts and plays the computer's half of a request and answer exchange.
 * Write gathers escaped bytes into whole packets, Handle picks the reply, and Answer escapes it,
 * cuts it into notifications and queues them for Read. An upload keeps state between requests:
 * 0x35 fills blocks_, 0x36 fetches one block by number, and 0x37 closes it and counts a dive. A
 * 0x36 therefore needs a 0x35 before it.
 */
#include "fake_petrel.h"

#include <algorithm>

namespace fake {
namespace {

void Put16(uint8_t* p, unsigned v) { p[0] = uint8_t(v >> 8), p[1] = uint8_t(v); }
void Put32(uint8_t* p, uint32_t v) { Put16(p, v >> 16), Put16(p + 2, v & 0xFFFF); }

// A sample's fields; the native format has them after its type byte, the older layout bare.
void PutSample(uint8_t* p, const Dive& dive, const Sample& s) {
  Put16(&p[0], s.depth_dm);
  Put16(&p[2], s.stop_m);
  p[7] = uint8_t(dive.o2);
  p[8] = uint8_t(dive.he);
  p[9] = uint8_t(s.ndl_min);
  p[11] = 0x10;  // open circuit
  // Two's complement keeps temperatures below zero: -2 is stored as 0xFE.
  p[13] = uint8_t(int8_t(s.temperature));
}

std::vector<uint8_t> Record(uint8_t type) {
  std::vector<uint8_t> r(32, 0);
  r[0] = type;
  return r;
}

// Forward XOR of 32-byte blocks, then 9-bit codes: literals, zero runs, and an end code.
std::vector<std::vector<uint8_t>> Compress(const std::vector<uint8_t>& data) {
  std::vector<uint8_t> x(data);
  // The XOR reads data, not x, so each byte is mixed with the plain byte 32 places earlier and a
  // reader can undo it front to back from bytes it has already restored.
  for (size_t i = 32; i < data.size(); ++i) x[i] = data[i] ^ data[i - 32];
  std::vector<unsigned> codes;
  for (size_t i = 0; i < x.size();) {
    if (x[i]) {
      codes.push_back(0x100 | x[i++]);
      continue;
    }
    // A run is at least 1, which leaves code 0 free for the end, and at most 255, which keeps the
    // literal bit clear: 300 zeros become 255 and 45.
    unsigned run = 0;
    while (i < x.size() && !x[i] && run < 255) ++run, ++i;
    codes.push_back(run);
  }
  // Padding to a multiple of 8 codes makes 72 bits fill 9 whole bytes, so the byte loop below
  // leaves no bits behind. Empty data still gives one block of 9 zero bytes.
  codes.push_back(0);
  while (codes.size() % 8) codes.push_back(0);
  std::vector<std::vector<uint8_t>> blocks;
  const size_t per_block = 200;  // 225 bytes
  for (size_t from = 0; from < codes.size(); from += per_block) {
    std::vector<uint8_t> bytes;
    uint32_t acc = 0;
    int bits = 0;
    for (size_t i = from; i < codes.size() && i < from + per_block; ++i) {
      acc = (acc << 9) | codes[i];
      bits += 9;
      while (bits >= 8) bytes.push_back(uint8_t(acc >> (bits - 8))), bits -= 8;
    }
    blocks.push_back(bytes);
  }
  return blocks;
}

// Cuts data into pieces of size bytes, the last one possibly shorter; empty data gives no pieces.
// A size of 0 would never advance.
std::vector<std::vector<uint8_t>> Chunk(const std::vector<uint8_t>& data, size_t size) {
  std::vector<std::vector<uint8_t>> blocks;
  for (size_t from = 0; from < data.size(); from += size) {
    blocks.emplace_back(data.begin() + from, data.begin() + std::min(data.size(), from + size));
  }
  return blocks;
}

}  // namespace

// The log is 32 bytes for each of 11 fixed records plus one per sample, so three samples give 448
// bytes.
std::vector<uint8_t> DiveRecords(const Dive& dive) {
  std::vector<uint8_t> out;
  auto add = [&out](const std::vector<uint8_t>& r) { out.insert(out.end(), r.begin(), r.end()); };
  auto o0 = Record(0x10);
  Put32(&o0[12], dive.timestamp);
  o0[20] = uint8_t(dive.o2);
  o0[30] = uint8_t(dive.he);
  add(o0);
  add(Record(0x11));
  add(Record(0x12));
  add(Record(0x13));
  auto o4 = Record(0x14);
  o4[1] = 1;  // open circuit
  o4[16] = 10;
  Put16(&o4[17], 0x0001);
  add(o4);
  for (const Sample& s : dive.samples) {
    auto r = Record(0x01);
    PutSample(&r[1], dive, s);
    add(r);
  }
  auto c0 = Record(0x20);
  Put16(&c0[4], dive.maxdepth_dm);
  c0[6] = uint8_t(dive.divetime_s >> 16), c0[7] = uint8_t(dive.divetime_s >> 8);
  c0[8] = uint8_t(dive.divetime_s);
  add(c0);
  for (uint8_t t = 0x21; t <= 0x24; ++t) add(Record(t));
  add(Record(0xFF));
  return out;
}

std::vector<uint8_t> OlderLayoutDive(const Dive& dive) {
  std::vector<uint8_t> out(128, 0);
  Put16(&out[0], 0xFFFF);
  Put32(&out[12], dive.timestamp);
  out[20] = uint8_t(dive.o2);
  out[30] = uint8_t(dive.he);
  out[127] = 6;  // log version
  for (const Sample& s : dive.samples) {
    std::vector<uint8_t> r(32, 0);
    PutSample(&r[0], dive, s);
    out.insert(out.end(), r.begin(), r.end());
  }
  std::vector<uint8_t> footer(128, 0), final(128, 0);
  Put16(&footer[0], 0xFFFE);
  // Rounds to the nearest metre, so 114 dm gives 11 and 115 gives 12, while the minutes below drop
  // any leftover seconds.
  Put16(&footer[4], (dive.maxdepth_dm + 5) / 10);
  Put16(&footer[6], dive.divetime_s / 60);
  Put16(&final[0], 0xFFFD);
  out.insert(out.end(), footer.begin(), footer.end());
  out.insert(out.end(), final.begin(), final.end());
  return out;
}

std::vector<uint8_t> Petrel::Read(size_t max) {
  ++reads;
  if (notifications_.empty()) return {};
  std::vector<uint8_t> front = std::move(notifications_.front());
  notifications_.pop_front();
  // What does not fit goes back to the front, so the next call continues the same notification
  // before any later one.
  if (front.size() > max) {
    notifications_.emplace_front(front.begin() + max, front.end());
    front.resize(max);
  }
  return front;
}

void Petrel::Write(const uint8_t* data, size_t size) {
  // Skips the two-byte frame header. incoming_ and escaped_ outlive the call, so a packet or an
  // escape pair may span frames.
  for (size_t i = 2; i < size; ++i) {
    uint8_t c = data[i];
    if (c == 0xC0) {
      // Drops the four header bytes. A lone 0xC0 finds fewer and is ignored.
      if (incoming_.size() >= 4) Handle({incoming_.begin() + 4, incoming_.end()});
      incoming_.clear();
      continue;
    }
    if (c == 0xDB) {
      escaped_ = true;
      continue;
    }
    if (escaped_) c = c == 0xDC ? 0xC0 : 0xDB, escaped_ = false;
    incoming_.push_back(c);
  }
}

void Petrel::Answer(const std::vector<uint8_t>& payload) {
  std::vector<uint8_t> slip{0xC0};
  // The length counts the zero after it too. A manifest block makes a payload of 2 + 240 bytes, so
  // 243 still fits the one byte.
  std::vector<uint8_t> packet{0x01, 0xFF, uint8_t(payload.size() + 1), 0x00};
  packet.insert(packet.end(), payload.begin(), payload.end());
  for (uint8_t c : packet) {
    if (c == 0xC0)
      slip.push_back(0xDB), slip.push_back(0xDC);
    else if (c == 0xDB)
      slip.push_back(0xDB), slip.push_back(0xDD);
    else
      slip.push_back(c);
  }
  slip.push_back(0xC0);
  const auto parts = Chunk(slip, notification_size);
  for (size_t i = 0; i < parts.size(); ++i) {
    std::vector<uint8_t> n{uint8_t(parts.size()), uint8_t(i)};
    n.insert(n.end(), parts[i].begin(), parts[i].end());
    notifications_.push_back(n);
  }
}

void Petrel::Handle(const std::vector<uint8_t>& p) {
  if (p.empty()) return;
  switch (p[0]) {
    case 0x22: {
      const unsigned id = (p[1] << 8) | p[2];
      std::vector<uint8_t> a{0x62, p[1], p[2]};
      std::vector<uint8_t> value;
      if (id == 0x8010) value = {'1', '2', 'A', 'B', '3', '4', 'C', 'D'};
      if (id == 0x8011) value = {'V', '9', '2'};
      if (id == 0x8050) value = {0x15, 0x12};
      if (std::find(refused.begin(), refused.end(), id) != refused.end())
        return Answer({0x7F, 0x22, 0x31});
      if (id == 0x8060) value = model_answer;
      if (id == 0x8021)
        value = {0x00, uint8_t(log_base >> 24), uint8_t(log_base >> 16), 0, 0, 0, 0, 0, 0};
      a.insert(a.end(), value.begin(), value.end());
      Answer(a);
      return;
    }
    case 0x35: {
      const uint32_t address = (uint32_t(p[3]) << 24) | (p[4] << 16) | (p[5] << 8) | p[6];
      if (address == 0xE0000000) {
        std::vector<uint8_t> manifest(0x600, 0);
        for (size_t i = 0; i < dives_.size() && i < 48; ++i) {
          Put16(&manifest[i * 32], marks.count(i) ? marks.at(i) : 0xA5C4);
          Put32(&manifest[i * 32 + 4], dives_[i].timestamp);
          Put32(&manifest[i * 32 + 20], uint32_t(i) * 0x10000);
        }
        blocks_ = Chunk(manifest, 0xF0);
        sending_dive_ = false;
      } else {
        const bool older = log_base != 0x80000000;
        // Reverses the manifest's offsets: 0x80020000 leaves 0x20000, which is dive 2.
        const size_t index = (address & 0xFFFFFF) / 0x10000;
        if (address >> 24 != (older ? 0xC0u : 0x80u) || index >= dives_.size())
          return Answer({0x7F, 0x35, 0x31});
        const Dive& dive = dives_[index];
        std::vector<uint8_t> log = older ? OlderLayoutDive(dive) : DiveRecords(dive);
        if (cut.count(index)) log.resize(std::min(log.size(), cut.at(index)));
        blocks_ = Compress(log);
        sending_dive_ = true;
      }
      Answer({0x75, 0x10, 0xF2});
      return;
    }
    case 0x36: {
      // No answer is queued here, so Read comes back empty; the manifest is exempt.
      if (sending_dive_ && dives_sent_ >= silent_after_dives) return;
      std::vector<uint8_t> a{0x76, p[1]};
      // Blocks count from 1, and at() throws for a number outside the upload.
      const auto& block = blocks_.at(p[1] - 1u);
      a.insert(a.end(), block.begin(), block.end());
      Answer(a);
      return;
    }
    case 0x37:
      if (sending_dive_) ++dives_sent_;
      Answer({0x77, 0x00});
      return;
    default:
      return;
  }
}

}  // namespace fake
