// What a proxy batch does, before any process runs: which files of a folder it encodes
// and in what order, where each proxy goes, the encoder's argument list, and how the
// encoder's log lines become progress.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/command.h"

namespace velmora {

// Proxies go into this folder inside the originals folder, where the video-folder scan
// looks for them.
inline constexpr const char* kProxyFolderName = "proxies";
// The encoder writes under this suffix beside the proxy and the proxy appears only by a
// rename when the encode succeeded, so a stopped encode never looks like a finished one
// (and the scan, which goes by extension, never takes it for a video).
inline constexpr const char* kPartialSuffix = ".part";

// The entries of one folder a batch encodes, in the order it encodes them: names whose
// lower-cased extension is mp4, mov, m4v, avi or mkv (webm is played as it is), sorted by
// their bytes. Chosen by name alone.
std::vector<std::string> selectProxyInputs(std::vector<std::string> names);

// The proxy's file name for an input: its name without the last extension, plus ".mp4";
// "output.mp4" when that stem is not UTF-8. Inputs sharing a stem share one proxy.
std::string proxyNameFor(const std::string& inputName);

// The name the encoder's output has until it is complete: the proxy's name plus
// kPartialSuffix, with the proxy's name cut (at a character boundary) where the whole
// would pass the file system's 255-byte limit on a name.
std::string partialNameFor(const std::string& proxyName);

// The only demuxers the encoder may use: QuickTime/MP4 (mp4, mov, m4v), AVI and
// Matroska, the containers cameras write. The encoder picks a demuxer by what the bytes
// say, not by the name, so without this a playlist or a concat list named holiday.mp4
// would have it read whatever files that text names.
inline constexpr const char* kCameraFormats = "mov,avi,matroska";

// The encoder's input and output as it is given them: descriptors the shell opened
// (beneath the folder, and beneath proxies/) and passed to it, never a name it could
// resolve somewhere else. It reopens them through /proc, which also lets the mp4 muxer
// read its output back to move the movie header to the front.
std::string passedFdPath(int fd);

// The encoder's arguments (without the program itself) for one input and the file it
// writes. Both are read and written with the file protocol alone. The output is a file the
// shell has just created empty for this encode, so it is overwritten without asking.
std::vector<std::string> encoderArguments(const std::string& inputPath,
                                          const std::string& outputPath);

// Media time as the progress widget shows it: whole seconds as M:SS (minutes unpadded);
// anything below zero reads 0:00.
std::string formatElapsed(double seconds);

// One encode's progress from the encoder's error stream. Bytes are fed as they arrive;
// lines end at a carriage return or a line feed (a piece cut by a read is kept for the
// next one). The first "Duration:" gives the input's length; every "time=" is a position.
class EncodeProgress {
 public:
  struct Position {
    std::string elapsed;  // M:SS
    double pct = 0;       // 0..1; 0 while the length is unknown
  };
  // The positions the bytes completed, in order.
  std::vector<Position> feed(std::string_view bytes);
  // Whatever was left without a line end, once the stream has ended.
  std::vector<Position> finish();
  double duration() const { return duration_; }

 private:
  std::optional<Position> line(std::string_view text);
  std::string pending_;
  double duration_ = 0;  // 0: not known yet
};

// The transcode:progress payload.
Json progressPayload(unsigned index, unsigned total, const std::string& name,
                     const std::string& elapsed, double pct);

}  // namespace velmora
