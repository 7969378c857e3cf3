// The EON Steel family's byte layer against hand-worked vectors: the CRC, HDLC framing and
// reassembly, and one whole command as it goes on the air.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "capture.h"
#include "suunto/hdlc.h"

using Bytes = std::vector<uint8_t>;

TEST(EonSteelLink, Crc32IsTheReflectedStandardOne) {
  const std::string check = "123456789";
  EXPECT_EQ(suunto::Crc32(reinterpret_cast<const uint8_t*>(check.data()), check.size()),
            0xCBF43926u);
  // The init command's packet, checksummed by hand with zlib's crc32.
  const Bytes init{0, 0, 1, 0, 0, 0, 0, 0, 4, 0, 0, 0, 2, 0, 0x2A, 0};
  EXPECT_EQ(suunto::Crc32(init.data(), init.size()), 0x309CA07Au);
}

TEST(EonSteelLink, FlagsAndEscapesBothWays) {
  const Bytes packet{0x01, 0x7E, 0x7D, 0x02, 0x5E};
  const Bytes framed{0x7E, 0x01, 0x7D, 0x5E, 0x7D, 0x5D, 0x02, 0x5E, 0x7E};
  EXPECT_EQ(suunto::HdlcEncode(packet.data(), packet.size()), framed);

  // Noise before the opening flag, an empty frame, and the frame cut across notifications
  // in the middle of an escape.
  const std::vector<Bytes> pieces{{0x33, 0x7E, 0x7E, 0x01, 0x7D}, {0x5E, 0x7D, 0x5D}, {0x02, 0x5E, 0x7E, 0x99}};
  suunto::HdlcDecoder decoder(64);
  suunto::HdlcDecoder::Step step = suunto::HdlcDecoder::Step::kMore;
  for (const Bytes& p : pieces) step = decoder.Feed(p.data(), p.size());
  EXPECT_EQ(step, suunto::HdlcDecoder::Step::kDone);
  EXPECT_EQ(decoder.frame(), packet);
}

TEST(EonSteelLink, MalformedFramesAreRefused) {
  const struct {
    const char* what;
    Bytes bytes;
    size_t capacity;
  } cases[] = {
      {"escaped flag", {0x7E, 0x01, 0x7D, 0x7E}, 64},
      {"double escape", {0x7E, 0x7D, 0x7D, 0x01, 0x7E}, 64},
      {"oversized", Bytes(40, 0x11), 16},
  };
  for (const auto& c : cases) {
    Bytes bytes = c.bytes;
    if (bytes[0] != 0x7E) bytes.insert(bytes.begin(), 0x7E);
    suunto::HdlcDecoder decoder(c.capacity);
    EXPECT_EQ(decoder.Feed(bytes.data(), bytes.size()), suunto::HdlcDecoder::Step::kError)
        << c.what;
  }
}

namespace {

// Records the host's writes and answers nothing.
class Silent : public velmora::EngineTransport {
 public:
  std::vector<Bytes> writes;
  Bytes Read(size_t) override { return {}; }
  void Write(const uint8_t* data, size_t size) override { writes.emplace_back(data, data + size); }
  void Sleep(unsigned) override {}
};

}  // namespace

TEST(EonSteelLink, TheHandshakeGoesOutInTwentyBytePiecesAndASilentUnitTimesOut) {
  Silent unit;
  fake::Capture out;
  EXPECT_EQ(velmora::RunEngine({"Suunto", "EON Steel", ""}, unit, out), 0);
  const std::vector<Bytes> expected{
      {0x7E, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x02, 0x00,
       0x2A, 0x00, 0x7A, 0xA0, 0x9C},
      {0x30, 0x7E}};
  EXPECT_EQ(unit.writes, expected);
  ASSERT_EQ(out.records.size(), 1u);
  EXPECT_EQ(out.records[0]["status"], "timeout");
  EXPECT_TRUE(out.Said("device_open failed: -7"));
}
