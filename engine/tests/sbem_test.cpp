// The EON Steel family's dive-file parser on small hand-made files: what it reads, what it
// skips by declared size, and the texts the dive carries about its computer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_eonsteel.h"
#include "suunto/eonsteel.h"

namespace {

// Keeps the samples in the order they were delivered, which the begin and end flag check relies
// on.
struct Seen {
  std::vector<std::pair<dc_sample_type_t, dc_sample_value_t>> samples;
  size_t Count(dc_sample_type_t type) const {
    size_t n = 0;
    for (const auto& s : samples) n += s.first == type;
    return n;
  }
};

// `userdata` must point to a Seen, as it does in both calls to dc_parser_samples_foreach.
void Collect(dc_sample_type_t type, const dc_sample_value_t* value, void* userdata) {
  static_cast<Seen*>(userdata)->samples.emplace_back(type, *value);
}

// The stamp in front, as the download gives it, then the file.
std::vector<uint8_t> WithStamp(const std::vector<uint8_t>& file) {
  // The lowest byte comes first: 0x6B965E18 is 1805016600 seconds, read as wall clock time without
  // a zone.
  std::vector<uint8_t> out{0x18, 0x5E, 0x96, 0x6B};  // 2027-03-14T09:30:00 wall clock
  out.insert(out.end(), file.begin(), file.end());
  return out;
}

// The caller must destroy the returned parser. A failed creation is reported but does not stop the
// test, since EXPECT_EQ carries on.
dc_parser_t* Parse(const std::vector<uint8_t>& data) {
  dc_parser_t* parser = nullptr;
  EXPECT_EQ(suunto::NewSbemParser(&parser, nullptr, data.data(), data.size()), DC_STATUS_SUCCESS);
  return parser;
}

}  // namespace

TEST(Sbem, StopNotificationsAreEventsNotDecoAndNarrowOrUndeclaredValuesAreSkipped) {
  fake::SbemWriter w;
  w.Declare(5, "<PTH>sml.DeviceLog.Samples+Sample.Time\n<FRM>uint16\n");
  w.Declare(6, "<PTH>sml.DeviceLog.Samples.Sample.Depth\n<FRM>uint8\n");  // too narrow for a depth
  w.Declare(7, "<PTH>sml.DeviceLog.Samples.Sample.Events+Notify.Type\n"
               "<FRM>enum:0=NoFly Time,6=Safety Stop Ahead,7=Safety Stop,10=Deep Stop\n");
  w.Declare(8, "<PTH>sml.DeviceLog.Samples.Sample.Events.Notify.Active\n<FRM>bool\n");
  // 0xE8 0x03 is 1000 with the low byte first. Each time record adds that many milliseconds to the
  // one before, so the two of them make the dive time of 2 s checked below.
  w.Record(5, {0xE8, 0x03});
  w.Record(6, {42});
  // The three bytes have to be passed over by their stated size; otherwise every later record
  // would be read from the wrong place.
  w.Record(0x1FF, {1, 2, 3});  // never declared, in the extended type form
  // A type record picks the notification by its enum number, here 7 for Safety Stop, and the
  // Active record after it says whether it begins (1) or ends (0).
  w.Record(7, {7});
  w.Record(8, {1});
  w.Record(5, {0xE8, 0x03});
  w.Record(7, {7});
  w.Record(8, {0});
  w.Record(7, {6});  // "ahead" is no stop
  w.Record(8, {1});

  dc_parser_t* parser = Parse(WithStamp(w.bytes()));
  Seen seen;
  ASSERT_EQ(dc_parser_samples_foreach(parser, Collect, &seen), DC_STATUS_SUCCESS);
  EXPECT_EQ(seen.Count(DC_SAMPLE_TIME), 2u);
  EXPECT_EQ(seen.Count(DC_SAMPLE_DEPTH), 0u);
  EXPECT_EQ(seen.Count(DC_SAMPLE_DECO), 0u);
  // Three pairs of type and Active were written, but the last one names Safety Stop Ahead and must
  // give no event.
  ASSERT_EQ(seen.Count(DC_SAMPLE_EVENT), 2u);
  std::vector<unsigned> flags;
  for (const auto& [type, v] : seen.samples) {
    if (type != DC_SAMPLE_EVENT) continue;
    EXPECT_EQ(v.event.type, unsigned{SAMPLE_EVENT_SAFETYSTOP});
    flags.push_back(v.event.flags);
  }
  EXPECT_EQ(flags, (std::vector<unsigned>{SAMPLE_FLAGS_BEGIN, SAMPLE_FLAGS_END}));

  // No record in the file holds a date, so this one can only come from the four stamp bytes in
  // front.
  dc_datetime_t when{};
  ASSERT_EQ(dc_parser_get_datetime(parser, &when), DC_STATUS_SUCCESS);
  EXPECT_EQ((std::vector<int>{when.year, when.month, when.day, when.hour, when.minute}),
            (std::vector<int>{2027, 3, 14, 9, 30}));
  unsigned divetime = 0;
  ASSERT_EQ(dc_parser_get_field(parser, DC_FIELD_DIVETIME, 0, &divetime), DC_STATUS_SUCCESS);
  EXPECT_EQ(divetime, 2u);
  dc_parser_destroy(parser);
}

TEST(Sbem, ADiveWithoutSamplesTakesItsHeaderAndTheComputerIsNamed) {
  fake::SbemWriter w;
  w.Declare(1, "<PTH>sml.DeviceLog.Header.Duration\n<FRM>uint32\n");
  w.Declare(2, "<PTH>sml.DeviceLog.Header.Depth.Max\n<FRM>float32,precision=2\n");
  w.Declare(3, "<PTH>sml.DeviceLog.Device.SerialNumber\n<FRM>utf8\n");
  w.Declare(4, "<PTH>sml.DeviceLog.Device.Info.SW\n<FRM>utf8\n");
  w.Declare(5, "<PTH>sml.DeviceLog.Device.Name\n<FRM>utf8\n");
  // The low byte comes first, so this is 0x00000E10.
  w.Record(1, {0x10, 0x0E, 0, 0});           // 3600 s
  // 0x41F40000 is 1.90625 times 16. The value is exact in binary, which lets the check below ask
  // for equality.
  w.Record(2, {0x00, 0x00, 0xF4, 0x41});     // 30.5 m
  // This text ends in a zero byte and the next two do not; all three must read back without stray
  // characters.
  w.Record(3, {'2', '0', '1', '1', 0});
  w.Record(4, {'2', '.', '4', '.', '6'});
  w.Record(5, {'D', '5'});

  dc_parser_t* parser = Parse(WithStamp(w.bytes()));
  // `gases` starts at 9 so that a count of 0 proves the field was answered.
  unsigned divetime = 0, gases = 9;
  double maxdepth = 0;
  ASSERT_EQ(dc_parser_get_field(parser, DC_FIELD_DIVETIME, 0, &divetime), DC_STATUS_SUCCESS);
  ASSERT_EQ(dc_parser_get_field(parser, DC_FIELD_MAXDEPTH, 0, &maxdepth), DC_STATUS_SUCCESS);
  ASSERT_EQ(dc_parser_get_field(parser, DC_FIELD_GASMIX_COUNT, 0, &gases), DC_STATUS_SUCCESS);
  EXPECT_EQ(divetime, 3600u);
  EXPECT_DOUBLE_EQ(maxdepth, 30.5);
  EXPECT_EQ(gases, 0u);
  // The string fields are indexed as serial number, software version and name.
  const char* const expected[] = {"2011", "2.4.6", "D5"};
  for (unsigned i = 0; i < 3; ++i) {
    dc_field_string_t text{};
    ASSERT_EQ(dc_parser_get_field(parser, DC_FIELD_STRING, i, &text), DC_STATUS_SUCCESS);
    EXPECT_STREQ(text.value, expected[i]);
  }
  Seen seen;
  // A dive without samples counts as success with no callbacks, not as an error.
  EXPECT_EQ(dc_parser_samples_foreach(parser, Collect, &seen), DC_STATUS_SUCCESS);
  EXPECT_TRUE(seen.samples.empty());
  dc_parser_destroy(parser);
}
