/*
 * Builds logs byte by byte in the native and the older layout, runs them through the parser behind
 * libdivecomputer's dc_parser interface and compares the summary fields and samples with values
 * worked out by hand. The usual path is a builder, then Parse, then field queries or a walk in
 * which Collect sorts the values into a Seen, then dc_parser_destroy. Broken logs are still
 * expected to yield a parser; the refusal has to come from the queries, as DC_STATUS_DATAFORMAT.
 */
#include <gtest/gtest.h>

#include <map>

#include "shearwater/petrel.h"

using Bytes = std::vector<uint8_t>;

namespace {

// Hand-made records: type byte, then {offset, byte} pairs; the rest is zero.
Bytes Rec(uint8_t type, std::map<size_t, uint8_t> bytes = {}) {
  Bytes r(32, 0);
  r[0] = type;
  for (auto [at, value] : bytes) r[at] = value;
  return r;
}

Bytes Join(std::initializer_list<Bytes> records) {
  Bytes out;
  for (const Bytes& r : records) out.insert(out.end(), r.begin(), r.end());
  return out;
}

// 2024-03-05 07:08:09 = 0x65E6C4D9; EAN32 + 20% He; 18.4 m; 3000 s (0x000BB8).
Bytes Dive(uint8_t units, std::initializer_list<Bytes> samples) {
  // Opening record 0x14 sets the bits 0x03, which switch on the two gases filled in here: 32%
  // oxygen with 20% helium, and 50% oxygen.
  Bytes out = Join({Rec(0x10, {{8, units},
                               {12, 0x65},
                               {13, 0xE6},
                               {14, 0xC4},
                               {15, 0xD9},
                               {20, 32},
                               {21, 50},
                               {30, 20}}),
                    Rec(0x11), Rec(0x12), Rec(0x13), Rec(0x14, {{1, 1}, {16, 10}, {18, 0x03}})});
  for (const Bytes& s : samples) out.insert(out.end(), s.begin(), s.end());
  Bytes tail = Join({Rec(0x20, {{4, 0x00}, {5, 184}, {6, 0x00}, {7, 0x0B}, {8, 0xB8}}), Rec(0x21),
                     Rec(0x22), Rec(0x23), Rec(0x24), Rec(0xFF)});
  out.insert(out.end(), tail.begin(), tail.end());
  return out;
}

// The older layout: a 128-byte header (FF FF, then the fields of the first opening record;
// 2024-03-05 07:08:09, EAN32 + 20% He in slot 1, log version 6 at 127), the given 32-byte
// samples, a footer (18 m in whole metres, 50 min in whole minutes) and a final block.
Bytes OlderDive(uint8_t units, std::initializer_list<Bytes> samples) {
  Bytes out(128, 0);
  for (auto [at, value] : std::map<size_t, uint8_t>{{0, 0xFF},
                                                    {1, 0xFF},
                                                    {8, units},
                                                    {12, 0x65},
                                                    {13, 0xE6},
                                                    {14, 0xC4},
                                                    {15, 0xD9},
                                                    {20, 32},
                                                    {30, 20},
                                                    {127, 6}}) {
    out[at] = value;
  }
  for (const Bytes& s : samples) out.insert(out.end(), s.begin(), s.end());
  Bytes footer(128, 0), final(128, 0);
  // Bytes 5 and 7 are the low halves of two 16-bit totals. 50 min is the same 3000 s as in Dive,
  // so ExpectSummary serves both layouts.
  footer[0] = 0xFF, footer[1] = 0xFE, footer[5] = 18, footer[7] = 50;
  final[0] = 0xFF, final[1] = 0xFD;
  out.insert(out.end(), footer.begin(), footer.end());
  out.insert(out.end(), final.begin(), final.end());
  return out;
}

// An untyped older-layout sample: the native fields one byte earlier.
Bytes OlderSample(std::map<size_t, uint8_t> bytes) {
  Bytes r(32, 0);
  for (auto [at, value] : bytes) r[at] = value;
  return r;
}

// What one walk over the samples reported. deco and deco_times grow together, so an index means
// the same event in both; times are milliseconds and deco_times seconds.
struct Seen {
  std::vector<unsigned> times;
  std::vector<double> depths, temps;
  std::vector<std::pair<unsigned, double>> deco;  // type, depth
  std::vector<unsigned> deco_times;
};

// The parser calls this once per value, not once per sample, so a sample's time, depth,
// temperature and deco arrive separately. type says which member of the union may be read, and
// userdata must point to a Seen that outlives the walk.
void Collect(dc_sample_type_t type, const dc_sample_value_t* v, void* userdata) {
  auto* seen = static_cast<Seen*>(userdata);
  if (type == DC_SAMPLE_TIME) seen->times.push_back(v->time);
  if (type == DC_SAMPLE_DEPTH) seen->depths.push_back(v->depth);
  if (type == DC_SAMPLE_TEMPERATURE) seen->temps.push_back(v->temperature);
  if (type == DC_SAMPLE_DECO) {
    seen->deco.push_back({v->deco.type, v->deco.depth});
    seen->deco_times.push_back(v->deco.time);
  }
}

// Expects success whatever the data holds, so broken logs reach the queries. The caller destroys
// the parser. Several tests pass a temporary that is gone by the next statement, so they need a
// parser that no longer reads the caller's bytes.
dc_parser_t* Parse(const Bytes& data) {
  dc_parser_t* parser = nullptr;
  EXPECT_EQ(shearwater::NewPnfParser(&parser, nullptr, data.data(), data.size()),
            DC_STATUS_SUCCESS);
  return parser;
}

// The summary every test dive carries: 2024-03-05 07:08:09, 50 min, EAN32 + 20% He first.
void ExpectSummary(dc_parser_t* parser, double maxdepth, unsigned gases) {
  dc_datetime_t t{};
  // A failed ASSERT returns from this helper only; the calling test goes on.
  ASSERT_EQ(dc_parser_get_datetime(parser, &t), DC_STATUS_SUCCESS);
  EXPECT_EQ((std::vector<int>{t.year, t.month, t.day, t.hour, t.minute, t.second}),
            (std::vector<int>{2024, 3, 5, 7, 8, 9}));
  unsigned divetime = 0, count = 0;
  double depth = 0;
  dc_gasmix_t mix{};
  EXPECT_EQ(dc_parser_get_field(parser, DC_FIELD_DIVETIME, 0, &divetime), DC_STATUS_SUCCESS);
  EXPECT_EQ(dc_parser_get_field(parser, DC_FIELD_MAXDEPTH, 0, &depth), DC_STATUS_SUCCESS);
  EXPECT_EQ(dc_parser_get_field(parser, DC_FIELD_GASMIX_COUNT, 0, &count), DC_STATUS_SUCCESS);
  EXPECT_EQ(dc_parser_get_field(parser, DC_FIELD_GASMIX, 0, &mix), DC_STATUS_SUCCESS);
  EXPECT_EQ(divetime, 3000u);
  EXPECT_DOUBLE_EQ(depth, maxdepth);
  EXPECT_EQ(count, gases);
  EXPECT_DOUBLE_EQ(mix.oxygen, 0.32);
  EXPECT_DOUBLE_EQ(mix.helium, 0.20);
}

}  // namespace

TEST(PnfParser, OpeningAndClosingRecordsGiveTheSummary) {
  dc_parser_t* parser = Parse(Dive(0, {}));
  ExpectSummary(parser, 18.4, 2);  // gases 0 and 1 are switched on
  dc_parser_destroy(parser);
}

TEST(PnfParser, SamplesGiveTimeDepthTemperatureAndDeco) {
  struct Case {
    uint8_t units;
    Bytes sample;
    double depth, temp;
    unsigned deco_type;
    double stop_depth;
    unsigned deco_time;
  };
  // Depths are tenths in bytes 1 and 2, so 0x03E8 is 100.0 ft or 30.48 m. A nonzero stop in byte 4
  // turns byte 10 from no-stop minutes into minutes at the stop, and either is reported in
  // seconds: 20 gives 1200. The cold case stores -104, and adding 102 gives -2.
  const Case cases[] = {
      // 12.3 m, 24 °C, NDL 20 min
      {0, Rec(0x01, {{1, 0}, {2, 123}, {10, 20}, {12, 0x10}, {14, 24}}), 12.3, 24, DC_DECO_NDL, 0,
       1200},
      // 21.0 m, a 6 m stop for 3 min, -2 °C stored offset by 102
      {0, Rec(0x01, {{1, 0}, {2, 210}, {4, 6}, {10, 3}, {12, 0x10}, {14, uint8_t(-104)}}), 21.0, -2,
       DC_DECO_DECOSTOP, 6, 180},
      // imperial: 100.0 ft, 50 °F, a 10 ft stop
      {1, Rec(0x01, {{1, 0x03}, {2, 0xE8}, {4, 10}, {10, 1}, {12, 0x10}, {14, 50}}), 30.48, 10,
       DC_DECO_DECOSTOP, 3.048, 60},
  };
  for (const Case& c : cases) {
    // The sample goes in twice so that the times show the 10 s step: the first falls at 10000 ms,
    // not at 0.
    dc_parser_t* parser = Parse(Dive(c.units, {c.sample, c.sample}));
    Seen seen;
    ASSERT_EQ(dc_parser_samples_foreach(parser, Collect, &seen), DC_STATUS_SUCCESS);
    EXPECT_EQ(seen.times, (std::vector<unsigned>{10000, 20000}));
    ASSERT_EQ(seen.depths.size(), 2u);
    EXPECT_NEAR(seen.depths[0], c.depth, 1e-9);
    EXPECT_NEAR(seen.temps[0], c.temp, 1e-9);
    EXPECT_EQ(seen.deco[0].first, c.deco_type);
    EXPECT_NEAR(seen.deco[0].second, c.stop_depth, 1e-9);
    EXPECT_EQ(seen.deco_times[0], c.deco_time);
    dc_parser_destroy(parser);
  }
}

TEST(PnfParser, RefusesDivesWithoutTheirRecords) {
  const Bytes full = Dive(0, {});
  // Dive(0, {}) has five opening and six closing records, so cutting 32 * 6 bytes leaves just the
  // openings. The third log starts with FF FF, which marks the older layout.
  const Bytes cases[] = {
      Bytes(full.begin(), full.end() - 32 * 6),  // no closing records
      Bytes(full.begin() + 32, full.end()),      // no first opening record
      Bytes{0xFF, 0xFF, 0x00},                   // an older-layout log without its blocks
  };
  for (const Bytes& data : cases) {
    dc_parser_t* parser = Parse(data);
    unsigned divetime = 0;
    dc_datetime_t t{};
    // Both queries must fail even when their own record is there: the first log still has its date
    // and the second its dive time.
    EXPECT_EQ(dc_parser_get_field(parser, DC_FIELD_DIVETIME, 0, &divetime), DC_STATUS_DATAFORMAT);
    EXPECT_EQ(dc_parser_get_datetime(parser, &t), DC_STATUS_DATAFORMAT);
    dc_parser_destroy(parser);
  }
}

TEST(PnfParser, TheOlderLayoutGivesItsSummaryAndSamples) {
  // 12.3 m, 24 °C, NDL 20 min; an empty slot; 21.0 m with a 6 m stop for 3 min.
  const Bytes first = OlderSample({{1, 123}, {9, 20}, {11, 0x10}, {13, 24}});
  const Bytes stop = OlderSample({{1, 210}, {3, 6}, {9, 3}, {11, 0x10}, {13, 22}});
  dc_parser_t* parser = Parse(OlderDive(0, {first, Bytes(32, 0), stop}));
  ExpectSummary(parser, 18.0, 1);  // every slot counts as switched on; only slot 1 is set

  Seen seen;
  ASSERT_EQ(dc_parser_samples_foreach(parser, Collect, &seen), DC_STATUS_SUCCESS);
  // The empty slot neither yields a sample nor takes time, or the second would be at 30000.
  EXPECT_EQ(seen.times, (std::vector<unsigned>{10000, 20000}));
  EXPECT_EQ(seen.depths, (std::vector<double>{12.3, 21.0}));
  EXPECT_EQ(seen.temps, (std::vector<double>{24, 22}));
  EXPECT_EQ(seen.deco,
            (std::vector<std::pair<unsigned, double>>{{DC_DECO_NDL, 0}, {DC_DECO_DECOSTOP, 6}}));
  EXPECT_EQ(seen.deco_times, (std::vector<unsigned>{1200, 180}));
  dc_parser_destroy(parser);

  // Imperial: 100.0 ft, whole feet in the footer.
  parser = Parse(OlderDive(1, {OlderSample({{0, 0x03}, {1, 0xE8}, {11, 0x10}, {13, 50}})}));
  Seen imperial;
  ASSERT_EQ(dc_parser_samples_foreach(parser, Collect, &imperial), DC_STATUS_SUCCESS);
  ASSERT_EQ(imperial.depths.size(), 1u);
  EXPECT_NEAR(imperial.depths[0], 30.48, 1e-9);
  EXPECT_NEAR(imperial.temps[0], 10, 1e-9);
  double maxdepth = 0;
  EXPECT_EQ(dc_parser_get_field(parser, DC_FIELD_MAXDEPTH, 0, &maxdepth), DC_STATUS_SUCCESS);
  EXPECT_NEAR(maxdepth, 18 * 0.3048, 1e-9);
  dc_parser_destroy(parser);
}

TEST(PnfParser, RefusesOlderLayoutLogsThatCannotHoldTheirBlocks) {
  const Bytes full = OlderDive(0, {OlderSample({{1, 100}, {11, 0x10}})});
  // The whole log is 416 bytes: three blocks of 128 and one sample of 32. The cases are 128, 383,
  // 409 and 417 bytes; the last two are long enough for the blocks, but what remains, 25 and 33,
  // is no whole number of samples.
  const Bytes cases[] = {
      Bytes(full.begin(), full.begin() + 128),          // the header alone
      Bytes(full.begin(), full.begin() + 128 * 3 - 1),  // one byte short of three blocks
      Bytes(full.begin(), full.end() - 7),              // cut inside the final block
      [&] {
        Bytes b = full;
        b.push_back(0);
        return b;
      }(),  // a stray byte after it
  };
  for (const Bytes& data : cases) {
    dc_parser_t* parser = Parse(data);
    unsigned divetime = 0;
    dc_datetime_t t{};
    Seen seen;
    EXPECT_EQ(dc_parser_get_field(parser, DC_FIELD_DIVETIME, 0, &divetime), DC_STATUS_DATAFORMAT)
        << data.size();
    EXPECT_EQ(dc_parser_get_datetime(parser, &t), DC_STATUS_DATAFORMAT);
    // The walk must fail before the first callback, so that no part of a broken log gets through
    // as samples.
    EXPECT_EQ(dc_parser_samples_foreach(parser, Collect, &seen), DC_STATUS_DATAFORMAT);
    EXPECT_TRUE(seen.times.empty());
    dc_parser_destroy(parser);
  }
}

namespace {

// A freedive: openings with the surface pressure (opening 1, bytes 16-17), the water density
// (opening 3, bytes 3-4) and the dive mode (opening 4, byte 1), then 0x02 records of four
// 8-byte samples: absolute pressure in mbar at 1-2, tenths of a degree at 3-4.
Bytes Freedive(unsigned surface_mbar, unsigned density, uint8_t mode,
               std::initializer_list<Bytes> records) {
  // The openings switch on a gas with 21% oxygen, so a gas count of 0 must come from the dive
  // being a freedive and not from an absent mix.
  Bytes out = Join({Rec(0x10, {{12, 0x65}, {13, 0xE6}, {14, 0xC4}, {15, 0xD9}, {20, 21}}),
                    Rec(0x11, {{16, uint8_t(surface_mbar >> 8)}, {17, uint8_t(surface_mbar)}}),
                    Rec(0x12), Rec(0x13, {{3, uint8_t(density >> 8)}, {4, uint8_t(density)}}),
                    Rec(0x14, {{1, mode}, {16, 10}, {18, 0x01}})});
  for (const Bytes& r : records) out.insert(out.end(), r.begin(), r.end());
  Bytes tail =
      Join({Rec(0x20, {{5, 100}, {8, 90}}), Rec(0x21), Rec(0x22), Rec(0x23), Rec(0x24), Rec(0xFF)});
  out.insert(out.end(), tail.begin(), tail.end());
  return out;
}

}  // namespace

TEST(PnfParser, FreediveRecordsGiveTheirSamplesAndNoGas) {
  // 2000, 3000, 1500 and 990 mbar (above the surface); -1.5, 20.0, 19.5, 25.5 °C.
  const Bytes four = Rec(0x02, {{1, 0x07},
                                {2, 0xD0},
                                {3, 0xFF},
                                {4, 0xF1},
                                {9, 0x0B},
                                {10, 0xB8},
                                {12, 200},
                                {17, 0x05},
                                {18, 0xDC},
                                {20, 195},
                                {25, 0x03},
                                {26, 0xDE},
                                {28, 255}});
  // One sample, then empty padding.
  const Bytes last = Rec(0x02, {{1, 0x07}, {2, 0xD0}, {4, 100}});
  const double g = 9.80665;
  struct Case {
    const char* name;
    unsigned surface, density;
    uint8_t mode;
    double one_bar;  // the depth of 1000 mbar of water
  };
  // The first sample reads 2000 mbar. Over a surface of 1000 that is 100000 Pa, and divided by
  // 1000 * g about 10.20 m. With both fields 0 the surface counts as 1013 mbar and the density as
  // 1025, so 98700 Pa gives about 9.82 m.
  const Case cases[] = {
      {"fresh water at 1000 mbar", 1000, 1000, 7, 100000 / (1000 * g)},
      {"no mode byte for it: the records alone make it a freedive", 1000, 1000, 1,
       100000 / (1000 * g)},
      {"no surface pressure or density: sea level and salt water", 0, 0, 7,
       (100000 - 1300) / (1025 * g)},
  };
  for (const Case& c : cases) {
    // The record named last fills one of its four slots; the other three are padding and must add
    // nothing, hence five times and not eight.
    dc_parser_t* parser = Parse(Freedive(c.surface, c.density, c.mode, {four, last}));
    // Starts at a value no case expects, so a count that was left unwritten cannot pass for 0.
    unsigned gases = 99;
    EXPECT_EQ(dc_parser_get_field(parser, DC_FIELD_GASMIX_COUNT, 0, &gases), DC_STATUS_SUCCESS);
    EXPECT_EQ(gases, 0u) << c.name;
    Seen seen;
    ASSERT_EQ(dc_parser_samples_foreach(parser, Collect, &seen), DC_STATUS_SUCCESS);
    EXPECT_EQ(seen.times, (std::vector<unsigned>{10000, 20000, 30000, 40000, 50000})) << c.name;
    ASSERT_EQ(seen.depths.size(), 5u);
    EXPECT_NEAR(seen.depths[0], c.one_bar, 1e-9) << c.name;
    EXPECT_NEAR(seen.depths[4], c.one_bar, 1e-9) << c.name;
    // 990 mbar is below either surface pressure, and the depth is held at 0 instead of going
    // negative.
    EXPECT_EQ(seen.depths[3], 0.0) << c.name;
    EXPECT_EQ(seen.temps, (std::vector<double>{-1.5, 20.0, 19.5, 25.5, 10.0})) << c.name;
    EXPECT_TRUE(seen.deco.empty());
    dc_parser_destroy(parser);
  }
}
