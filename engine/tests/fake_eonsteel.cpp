/*
 * Plays the unit's side of the link entirely inside Read and Write. The constructor builds a file
 * for each dive; Write unframes the host's bytes, and Handle acts on a complete packet at once,
 * queueing its reply in pieces for later Reads. State carries over between commands: dir open
 * rearms the listing, and file open picks and rewinds the file that stat and read then use. A
 * packet that fails its checks, or a command not handled here, gets no reply, which the host sees
 * as silence.
 */
#include "fake_eonsteel.h"

#include <algorithm>
#include <cstdio>

#include "suunto/hdlc.h"

namespace fake {
namespace {

void Le16(std::vector<uint8_t>& out, unsigned v) {
  out.push_back(uint8_t(v)), out.push_back(uint8_t(v >> 8));
}
void Le32(std::vector<uint8_t>& out, uint32_t v) { Le16(out, v & 0xFFFF), Le16(out, v >> 16); }
uint32_t GetLe32(const uint8_t* p) {
  // Each byte is widened before its shift, since a top byte of 0x80 or more shifted by 24 would
  // not fit a signed int.
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

std::string FileName(uint32_t stamp) {
  char name[16];
  std::snprintf(name, sizeof name, "%08X.LOG", stamp);
  return name;
}

}  // namespace

SbemWriter::SbemWriter() : out_{'S', 'B', 'E', 'M', 0, 0, 0, 0} {}

// A leading 0 marks a descriptor, so 0 cannot serve as a record type. The length includes the two
// type bytes: type 11 with the ten characters of a group of 5 and 77 is written as 0, 12, 11, 0
// and the text.
void SbemWriter::Declare(unsigned type, const std::string& text) {
  out_.push_back(0);
  const size_t length = text.size() + 2;
  if (length < 0xFF) {
    out_.push_back(uint8_t(length));
  } else {
    out_.push_back(0xFF);
    Le32(out_, uint32_t(length));
  }
  Le16(out_, type);
  out_.insert(out_.end(), text.begin(), text.end());
}

// 0xFF announces a wider field, so 0xFF itself already takes the long form. Type 0x120 with 300
// bytes begins FF 20 01 FF 2C 01 00 00.
void SbemWriter::Record(unsigned type, const std::vector<uint8_t>& data) {
  if (type < 0xFF) {
    out_.push_back(uint8_t(type));
  } else {
    out_.push_back(0xFF);
    Le16(out_, type);
  }
  if (data.size() < 0xFF) {
    out_.push_back(uint8_t(data.size()));
  } else {
    out_.push_back(0xFF);
    Le32(out_, uint32_t(data.size()));
  }
  out_.insert(out_.end(), data.begin(), data.end());
}

std::vector<uint8_t> EonDiveFile(const EonDive& dive) {
  SbemWriter w;
  w.Declare(1, "<PTH>sml.DeviceLog.Device.Name\n<FRM>utf8\n");
  w.Record(1, {'E', 'O', 'N', ' ', 'C', 'o', 'r', 'e'});
  w.Declare(2, "<PTH>sml.DeviceLog.Header.Diving.Gases+Gas.State\n"
               "<FRM>enum:0=Off,1=Primary,3=Diluent,4=Oxygen\n");
  w.Declare(3, "<PTH>sml.DeviceLog.Header.Diving.Gases.Gas.Oxygen\n<FRM>uint8,precision=2\n");
  w.Declare(4, "<PTH>sml.DeviceLog.Header.Diving.Gases.Gas.Helium\n<FRM>uint8,precision=2\n");
  for (const auto& [o2, he] : dive.gases) {
    w.Record(2, {1});
    w.Record(3, {uint8_t(o2)});
    w.Record(4, {uint8_t(he)});
  }
  // A type the driver has no use for, with a record longer than a one-byte length.
  w.Declare(0x120, "<PTH>sml.DeviceLog.Header.Diving.Algorithm\n<FRM>utf8\n");
  w.Record(0x120, std::vector<uint8_t>(300, 'x'));
  unsigned total_ms = 0;
  for (const EonSample& s : dive.samples) total_ms += s.delta_ms;
  w.Declare(13, "<PTH>sml.DeviceLog.Header.Duration\n<FRM>uint32\n");
  // Whole seconds in the two low bytes: 70000 ms gives 70, 0, 0, 0.
  w.Record(13, {uint8_t(total_ms / 1000), uint8_t(total_ms / 1000 >> 8), 0, 0});
  w.Declare(5, "<PTH>sml.DeviceLog.Samples+Sample.Time\n<FRM>uint16,precision=3\n");
  w.Declare(6, "<PTH>sml.DeviceLog.Samples.Sample.Depth\n<FRM>uint16,precision=2,nillable=65535\n");
  w.Declare(7, "<PTH>sml.DeviceLog.Samples.Sample.Temperature\n"
               "<FRM>int16,precision=2,nillable=-3000\n");
  w.Declare(8, "<PTH>sml.DeviceLog.Samples.Sample.NoDecTime\n<FRM>int16,nillable=-1\n");
  w.Declare(9, "<PTH>sml.DeviceLog.Samples.Sample.Heading\n<FRM>uint16,precision=4\n");
  w.Declare(10, "<PTH>sml.DeviceLog.Samples.Sample.Ceiling\n<FRM>uint16,precision=2\n");
  // Samples are single records of this group, so the 16-bit values written below must keep exactly
  // this order.
  w.Declare(11, "<GRP>5,6,7,8,9,10\n");
  w.Declare(12, "<PTH>sml.DeviceLog.Samples.Sample.Events.GasSwitch.GasNumber\n<FRM>uint16\n");
  for (size_t i = 0; i < dive.samples.size(); ++i) {
    const EonSample& s = dive.samples[i];
    std::vector<uint8_t> r;
    // Negative values go out as two's complement: -3000 becomes 0xF448 and -1 becomes 0xFFFF. A
    // step must stay below 65536 ms, as only its low 16 bits are written.
    Le16(r, s.delta_ms), Le16(r, s.depth_cm), Le16(r, unsigned(int16_t(s.temperature_dc)));
    Le16(r, unsigned(int16_t(s.ndl_min))), Le16(r, 0x1234), Le16(r, s.ceiling_cm ? s.ceiling_cm : 0xFFFF);
    w.Record(11, r);
    if (dive.gas_switch_at && i + 1 == dive.gas_switch_at) w.Record(12, {2, 0});
  }
  return w.bytes();
}

EonSteel::EonSteel(std::vector<EonDive> dives) : dives_(std::move(dives)) {
  // files_ runs parallel to dives_, so one index serves both.
  for (const EonDive& d : dives_) files_.push_back(EonDiveFile(d));
}

// Gives at most one notification a call and never joins two. With max 8, a 20-byte one gives 8
// bytes and the other 12 go back to the front of the queue.
std::vector<uint8_t> EonSteel::Read(size_t max) {
  ++reads;
  if (notifications_.empty()) return {};
  std::vector<uint8_t> n = std::move(notifications_.front());
  notifications_.pop_front();
  if (n.size() > max) {
    // The tail must be copied out before the resize cuts it off.
    notifications_.emplace_front(n.begin() + max, n.end());
    n.resize(max);
  }
  return n;
}

// The framing state lives in members, so a frame may be spread over several writes.
void EonSteel::Write(const uint8_t* data, size_t size) {
  for (size_t i = 0; i < size; ++i) {
    const uint8_t c = data[i];
    if (c == suunto::kFlag) {
      // A flag closes a frame only when bytes have been collected; a second flag in a row just
      // leaves the frame open.
      if (open_ && !incoming_.empty()) {
        Handle(incoming_);
        incoming_.clear();
        open_ = false;
      } else {
        open_ = true;
      }
    } else if (c == suunto::kEscape) {
      escaped_ = true;
    } else if (open_) {
      incoming_.push_back(escaped_ ? c ^ suunto::kEscapeBit : c);
      escaped_ = false;
    }
  }
}

void EonSteel::Answer(uint16_t command, uint32_t magic, uint16_t sequence,
                      const std::vector<uint8_t>& data) {
  std::vector<uint8_t> packet;
  Le16(packet, command), Le32(packet, magic), Le16(packet, sequence), Le32(packet, uint32_t(data.size()));
  packet.insert(packet.end(), data.begin(), data.end());
  // Flipping one bit keeps the framing intact, so the host gets a complete frame whose checksum is
  // wrong.
  Le32(packet, suunto::Crc32(packet.data(), packet.size()) ^ (bad_crc ? 1u : 0u));
  const std::vector<uint8_t> frame = suunto::HdlcEncode(packet.data(), packet.size());
  // The last piece may be shorter. notification_size must not be 0, or the loop would never
  // advance.
  for (size_t at = 0; at < frame.size(); at += notification_size) {
    notifications_.emplace_back(frame.begin() + at,
                                frame.begin() + std::min(frame.size(), at + notification_size));
  }
}

void EonSteel::Handle(const std::vector<uint8_t>& p) {
  // 16 is the 12-byte header plus the 4-byte checksum. The size test comes first because the
  // checksum's position is worked out from the size.
  if (p.size() < 16 || suunto::Crc32(p.data(), p.size() - 4) != GetLe32(&p[p.size() - 4])) return;
  const uint16_t command = uint16_t(p[0] | p[1] << 8);
  const uint32_t magic = GetLe32(&p[2]);
  const uint16_t sequence = uint16_t(p[6] | p[7] << 8);
  const std::string argument(p.begin() + 12, p.end() - 4);
  commands.push_back(command);
  std::vector<uint8_t> out;
  switch (command) {
    case 0x0000: {  // init: name, serial digits, firmware
      out.assign(0x30, 0);
      std::copy(name.begin(), name.end(), out.begin());
      // The name must fit in 16 bytes, or the serial overwrites its end. The firmware goes highest
      // byte first: 02 04 06 00.
      std::copy(serial.begin(), serial.end(), out.begin() + 0x10);
      for (int i = 0; i < 4; ++i) out[0x20 + i] = uint8_t(firmware >> (24 - 8 * i));
      return Answer(command, 0x4D2E0003u, sequence, out);
    }
    case 0x0810:  // dir open
      listed_ = false;
      return Answer(command, magic + 5, sequence, {0, 0, 0, 0});
    case 0x0910: {  // dir read: everything at once, oldest first
      std::vector<std::string> names;
      // Only the first read after dir open brings names; the next reports zero entries, which
      // marks the end of the listing.
      if (!listed_) {
        for (const EonDive& d : dives_) names.push_back(FileName(d.stamp));
        names.insert(names.end(), extra_entries.begin(), extra_entries.end());
      }
      listed_ = true;
      Le32(out, uint32_t(names.size())), Le32(out, 1);
      for (const std::string& n : names) {
        // The length leaves out the zero byte that follows the name.
        Le32(out, 1), Le32(out, uint32_t(n.size()));
        out.insert(out.end(), n.begin(), n.end());
        out.push_back(0);
      }
      return Answer(command, magic + 5, sequence, out);
    }
    case 0x0A10:  // dir close
    case 0x0510:  // file close
      return Answer(command, magic + 5, sequence, {});
    case 0x0010: {  // file open
      // An unknown name is still answered, but leaves no file chosen, so a later stat or read
      // meets silence.
      file_ = -1;
      for (size_t i = 0; i < dives_.size(); ++i) {
        if (argument.find(FileName(dives_[i].stamp)) != std::string::npos) file_ = int(i);
      }
      offset_ = 0;
      // Only opens of dive files are counted. With a limit of 1 the first open sees 0 and is
      // answered, the second sees 1 and is not.
      if (file_ >= 0 && opened_++ >= silent_after_dives) return;
      return Answer(command, magic + 5, sequence, {0, 0, 0, 0});
    }
    case 0x0710: {  // stat
      if (file_ < 0) return;
      Le32(out, 0), Le32(out, stat_size ? stat_size : uint32_t(files_[size_t(file_)].size()));
      out.resize(16, 0);
      return Answer(command, magic + 5, sequence, out);
    }
    case 0x0110: {  // read
      if (file_ < 0 || argument.size() < 8) return;
      const std::vector<uint8_t>& f = files_[size_t(file_)];
      const size_t want = GetLe32(reinterpret_cast<const uint8_t*>(argument.data()) + 4);
      // n never exceeds what is left, so offset_ stops at the file's size and further reads bring
      // zero bytes.
      const size_t n = std::min(want, f.size() - offset_);
      Le32(out, GetLe32(reinterpret_cast<const uint8_t*>(argument.data()))), Le32(out, uint32_t(n));
      out.insert(out.end(), f.begin() + long(offset_), f.begin() + long(offset_ + n));
      offset_ += n;
      return Answer(command, magic + 5, sequence, out);
    }
    default:
      return;
  }
}

}  // namespace fake
