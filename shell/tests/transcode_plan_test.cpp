// The proxy batch's plan: the encoder's arguments, which files it takes and where their
// proxies go, and progress read from the encoder's log.
#include <gtest/gtest.h>

#include "transcode/transcode_plan.h"

using namespace velmora;

namespace {

TEST(TranscodePlan, EncoderArgumentsAreExactlyTheProxyRecipe) {
  const std::vector<std::string> expected = {"-nostdin",
                                             "-hide_banner",
                                             "-loglevel",
                                             "info",
                                             "-stats",
                                             "-protocol_whitelist",
                                             "file",
                                             "-format_whitelist",
                                             "mov,avi,matroska",
                                             "-i",
                                             "/proc/self/fd/3",
                                             "-vf",
                                             "scale=-2:1080",
                                             "-c:v",
                                             "libx264",
                                             "-preset",
                                             "veryfast",
                                             "-pix_fmt",
                                             "yuv420p",
                                             "-b:v",
                                             "5000k",
                                             "-tag:v",
                                             "avc1",
                                             "-c:a",
                                             "aac",
                                             "-b:a",
                                             "96k",
                                             "-movflags",
                                             "+faststart",
                                             "-protocol_whitelist",
                                             "file",
                                             "-f",
                                             "mp4",
                                             "-y",
                                             "/proc/self/fd/4"};
  // A child's first two passed descriptors become 3 and 4, after its standard streams 0 to 2.
  EXPECT_EQ(encoderArguments(passedFdPath(3), passedFdPath(4)), expected);
}

// Byte order puts capitals first, so b.MOV sorts before b.mp4 ('M' is 0x4D, 'm' is 0x6D). In a
// batch that makes b.MOV the source of their shared proxy and b.mp4 the one skipped.
TEST(TranscodePlan, InputsAreTheEncodableExtensionsInByteOrder) {
  // Only the last extension counts, in either case: A.Mp4 is taken, x.mp4.part is not. A bare .mp4
  // has no stem and is left out.
  const std::vector<std::string> names = {"b.mp4",  "notes.txt",  "a.mkv",    "b.MOV",
                                          "c.webm", "Z.M4V",      "clip.avi", ".mp4",
                                          "noext",  "x.mp4.part", "dive.MTS", "A.Mp4"};
  const std::vector<std::string> expected = {"A.Mp4", "Z.M4V", "a.mkv",
                                             "b.MOV", "b.mp4", "clip.avi"};
  EXPECT_EQ(selectProxyInputs(names), expected);
}

TEST(TranscodePlan, ProxyNamesComeFromTheStem) {
  // Only the last extension is replaced, so dive.2024 stays whole. A stem that is not UTF-8 falls
  // back to "output". The c is written \x63 because a plain c after \xe9 would be read as another
  // hex digit.
  const std::pair<std::string, std::string> cases[] = {
      {"GX010128.MP4", "GX010128.mp4"},
      {"b.MOV", "b.mp4"},
      {"b.mp4", "b.mp4"},  // shares b.MOV's proxy
      {"dive.2024.mkv", "dive.2024.mp4"},
      {"r\xe9\x63if.mov", "output.mp4"},  // Latin-1, not UTF-8
      {"récif.mov", "récif.mp4"},
  };
  for (const auto& [input, proxy] : cases) EXPECT_EQ(proxyNameFor(input), proxy) << input;
}

// The limit is 255 bytes and ".part" takes 5, leaving 250 for the proxy's name. A 251-byte stem
// with .mp4 is a valid 255-byte name, but would reach 260 with the suffix.
TEST(TranscodePlan, PartialNamesStayWithinTheNameLimit) {
  const std::string stem251(251, 'a');
  // A cut at 250 would keep half of the first é, so it falls back to 249 and the result has 254
  // bytes.
  const std::string accents = std::string(249, 'b') + "\xc3\xa9\xc3\xa9.mp4";  // 257 bytes
  const std::pair<std::string, std::string> cases[] = {
      {"GX010128.mp4", "GX010128.mp4.part"},
      {std::string(250, 'a'), std::string(250, 'a') + ".part"},  // 255: as it is
      {stem251 + ".mp4", stem251.substr(0, 250) + ".part"},
      // Cut before the é that would straddle the limit, not through it.
      {accents, std::string(249, 'b') + ".part"},
  };
  for (const auto& [proxy, partial] : cases) {
    EXPECT_EQ(partialNameFor(proxy), partial) << proxy;
    EXPECT_LE(partialNameFor(proxy).size(), 255u);
  }
}

TEST(TranscodePlan, ElapsedReadsAsMinutesAndTwoDigitSeconds) {
  // Seconds are cut, not rounded, so 59.999 stays 0:59. Minutes never roll over into hours: 7205
  // is 120 * 60 + 5. Negative positions read as zero.
  const std::pair<double, std::string> cases[] = {
      {0, "0:00"},      {4.99, "0:04"},   {59.999, "0:59"}, {60, "1:00"},
      {754.2, "12:34"}, {7205, "120:05"}, {-3, "0:00"},
  };
  for (const auto& [seconds, text] : cases) EXPECT_EQ(formatElapsed(seconds), text) << seconds;
}

struct ProgressCase {
  const char* what;
  std::vector<std::string> chunks;  // as the reads deliver them
  std::vector<std::pair<std::string, double>> expected;
};

TEST(TranscodePlan, ProgressFromTheEncoderLog) {
  // Pct is position over duration, capped at 1: 5 / 20 gives 0.25, while 90 / 20 gives 1. In the
  // cut-line case 2.5 / 10 gives 0.25, where the later 40-second duration would give 0.0625, and
  // time=N/A yields no step.
  const ProgressCase cases[] = {
      {"duration then positions",
       {"Input #0, mov,mp4\n  Duration: 00:00:20.00, start: 0.000000, bitrate: 900 kb/s\n",
        "frame=  10 fps=0.0 q=28.0 size=0kB time=00:00:05.00 bitrate=0.1kbits/s speed=1x\r",
        "frame=  40 fps=0.0 q=28.0 size=0kB time=00:01:30.00 bitrate=0.1kbits/s\r"},
       {{"0:05", 0.25}, {"1:30", 1.0}}},
      {"no duration: pct stays 0, elapsed grows",
       {"  Duration: N/A, bitrate: N/A\n", "time=00:00:01.50 \r", "time=00:00:03.20 \r",
        "time=00:01:02.00\n"},
       {{"0:01", 0}, {"0:03", 0}, {"1:02", 0}}},
      {"a line cut between reads, and only the first duration counts",
       {"  Durat", "ion: 00:00:10.00,\r\n  Duration: 00:00:40.00\rframe=1 ti", "me=00:00:02.50 x\r",
        "time=N/A\r"},
       {{"0:02", 0.25}}},
      {"a last line without an end",
       {"Duration: 00:00:08.00\n", "time=00:00:08.00"},
       {{"0:08", 1.0}}},
  };
  for (const auto& c : cases) {
    // Each case needs its own object, since the duration and any unfinished line carry over from
    // one feed to the next.
    EncodeProgress progress;
    std::vector<std::pair<std::string, double>> got;
    for (const auto& chunk : c.chunks) {
      for (const auto& p : progress.feed(chunk)) got.emplace_back(p.elapsed, p.pct);
    }
    // Results of feed and finish are joined, so the test fixes their order but not which call
    // reports a step.
    for (const auto& p : progress.finish()) got.emplace_back(p.elapsed, p.pct);
    // This must stop the test on a mismatch, because the loop below indexes both lists by the
    // length of got.
    ASSERT_EQ(got.size(), c.expected.size()) << c.what;
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].first, c.expected[i].first) << c.what << " #" << i;
      EXPECT_DOUBLE_EQ(got[i].second, c.expected[i].second) << c.what << " #" << i;
    }
  }
}

// JSON text must be UTF-8, which a lone 0xE9 byte is not. Only the name is replaced; the numbers
// and elapsed text pass through.
TEST(TranscodePlan, ProgressPayloadNamesAnUnreadableFileUnknown) {
  const Json p = progressPayload(3, 5, "r\xe9\x63if.mov", "0:07", 0.5);
  EXPECT_EQ(
      p,
      (Json{{"index", 3}, {"total", 5}, {"name", "unknown"}, {"elapsed", "0:07"}, {"pct", 0.5}}));
}

}  // namespace
