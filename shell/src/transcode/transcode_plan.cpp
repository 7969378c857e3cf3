#include "transcode/transcode_plan.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "files/files.h"
#include "video/clock_value.h"

namespace velmora {

namespace {

constexpr std::array<std::string_view, 5> kProxyInputExtensions = {"mp4", "mov", "m4v", "avi",
                                                                   "mkv"};

// The part after the last dot, lower-cased; a name whose only dot is its first
// character has none.
std::string lowerExtension(std::string_view name) {
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  std::string ext(name.substr(dot + 1));
  for (char& c : ext) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return ext;
}

// The video encoder. Only software H.264 is built in; a hardware encoder (VA-API,
// VideoToolbox on a Mac) would answer its own arguments here, found and chosen before
// the batch starts.
std::vector<std::string> videoEncoderArguments() {
  return {"-c:v", "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p"};
}

}  // namespace

std::vector<std::string> selectProxyInputs(std::vector<std::string> names) {
  std::erase_if(names, [](const std::string& name) {
    const std::string ext = lowerExtension(name);
    return std::find(kProxyInputExtensions.begin(), kProxyInputExtensions.end(), ext) ==
           kProxyInputExtensions.end();
  });
  std::sort(names.begin(), names.end());
  return names;
}

std::string proxyNameFor(const std::string& inputName) {
  const auto dot = inputName.rfind('.');
  std::string stem = (dot == std::string::npos || dot == 0) ? inputName : inputName.substr(0, dot);
  if (!isValidUtf8(stem)) stem = "output";
  return stem + ".mp4";
}

std::string partialNameFor(const std::string& proxyName) {
  constexpr size_t kNameMax = 255;
  const size_t suffix = std::char_traits<char>::length(kPartialSuffix);
  size_t keep = std::min(proxyName.size(), kNameMax - suffix);
  // Never end on half a character: the cut goes back to the start of one.
  while (keep > 0 && keep < proxyName.size() &&
         (static_cast<unsigned char>(proxyName[keep]) & 0xC0) == 0x80) {
    --keep;
  }
  return proxyName.substr(0, keep) + kPartialSuffix;
}

std::string passedFdPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

std::vector<std::string> encoderArguments(const std::string& inputPath,
                                          const std::string& outputPath) {
  // "-loglevel info": a quieter level drops the "Duration:" line the progress needs.
  std::vector<std::string> args = {
      "-nostdin",     "-hide_banner",      "-loglevel",    "info", "-stats",  "-protocol_whitelist",
      "file",         "-format_whitelist", kCameraFormats, "-i",   inputPath, "-vf",
      "scale=-2:1080"};
  for (auto& a : videoEncoderArguments()) args.push_back(std::move(a));
  // The format is named because the output's name does not say it.
  for (const char* a :
       {"-b:v", "5000k", "-tag:v", "avc1", "-c:a", "aac", "-b:a", "96k", "-movflags", "+faststart",
        "-protocol_whitelist", "file", "-f", "mp4", "-y"}) {
    args.emplace_back(a);
  }
  args.push_back(outputPath);
  return args;
}

std::string formatElapsed(double seconds) {
  const long long whole = seconds > 0 ? static_cast<long long>(std::floor(seconds)) : 0;
  const long long s = whole % 60;
  return std::to_string(whole / 60) + ":" + (s < 10 ? "0" : "") + std::to_string(s);
}

std::vector<EncodeProgress::Position> EncodeProgress::feed(std::string_view bytes) {
  std::vector<Position> out;
  for (char c : bytes) {
    if (c != '\r' && c != '\n') {
      pending_.push_back(c);
      continue;
    }
    if (auto p = line(pending_)) out.push_back(std::move(*p));
    pending_.clear();
  }
  return out;
}

std::vector<EncodeProgress::Position> EncodeProgress::finish() {
  std::vector<Position> out;
  if (auto p = line(pending_)) out.push_back(std::move(*p));
  pending_.clear();
  return out;
}

std::optional<EncodeProgress::Position> EncodeProgress::line(std::string_view text) {
  if (text.empty()) return std::nullopt;
  if (duration_ <= 0) {
    if (auto d = extractTsSecs(text, "Duration:")) duration_ = *d;
  }
  const auto t = extractTsSecs(text, "time=");
  if (!t) return std::nullopt;
  const double pct = duration_ > 0 ? std::clamp(*t / duration_, 0.0, 1.0) : 0.0;
  return Position{formatElapsed(*t), pct};
}

Json progressPayload(unsigned index, unsigned total, const std::string& name,
                     const std::string& elapsed, double pct) {
  return Json{{"index", index},
              {"total", total},
              {"name", isValidUtf8(name) ? name : std::string("unknown")},
              {"elapsed", elapsed},
              {"pct", pct}};
}

}  // namespace velmora
