// The timing half of bench/video-scan.mjs, which builds it against the shell's core
// library: scan_proxy_folder's work (scope check, walk, the JSON answer) in this process
// against `find DIR -type f` started from it, alternated, warm cache; medians.
//
//   video-scan DIR RUNS
//
// Prints one JSON line: {"files": <entries the scan answered>, "scanMs": [...], "findMs": [...],
// "scanCpuMs": [...], "findCpuMs": [...], "findStatMs": [...], "findStatCpuMs": [...]}:
// wall-clock times, and the processor time (user plus system) each used, which other work
// on a busy machine disturbs less; findStat is find also printing each file's size and
// time, which it must stat every file for, as the scan must for its clips.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "files/scope.h"
#include "video/video_files.h"

extern char** environ;

namespace {

double since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
      .count();
}

double cpuMs(const rusage& r) {
  return (r.ru_utime.tv_sec + r.ru_stime.tv_sec) * 1e3 +
         (r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e3;
}

double threadCpuMs() {
  rusage r{};
  ::getrusage(RUSAGE_THREAD, &r);
  return cpuMs(r);
}

struct Timing {
  double wallMs, cpuMs;
};

// find's whole cost as a user pays it: start, walk, output (to /dev/null), exit.
// `withMetadata`: find also reads each file's size and time, as the scan must for its clips.
Timing timeFind(const std::string& dir, bool withMetadata = false) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  const char* plain[] = {"find", dir.c_str(), "-type", "f", nullptr};
  const char* stat[] = {"find", dir.c_str(), "-type", "f", "-printf", "%s %T@ %p\n", nullptr};
  const char** argv = withMetadata ? stat : plain;
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  if (posix_spawnp(&pid, "find", &actions, nullptr, const_cast<char**>(argv), environ) != 0) {
    std::perror("find");
    std::exit(1);
  }
  int status = 0;
  rusage usage{};
  ::wait4(pid, &status, 0, &usage);
  const double ms = since(start);
  posix_spawn_file_actions_destroy(&actions);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "find failed\n");
    std::exit(1);
  }
  return {ms, cpuMs(usage)};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: video-scan DIR RUNS\n");
    return 2;
  }
  const std::string dir = argv[1];
  const int runs = std::atoi(argv[2]);
  velmora::FolderScope scope;
  scope.addRoot(dir);

  nlohmann::json report{
      {"scanMs", nlohmann::json::array()},     {"findMs", nlohmann::json::array()},
      {"scanCpuMs", nlohmann::json::array()},  {"findCpuMs", nlohmann::json::array()},
      {"findStatMs", nlohmann::json::array()}, {"findStatCpuMs", nlohmann::json::array()}};
  std::string last;
  // One of each first, to warm the page cache and the dentry cache for both.
  (void)velmora::scanProxyFolder(scope, dir);
  (void)timeFind(dir);
  for (int i = 0; i < runs; ++i) {
    const double cpuStart = threadCpuMs();
    auto start = std::chrono::steady_clock::now();
    const velmora::Outcome out = velmora::scanProxyFolder(scope, dir);
    const double scanMs = since(start);
    const double scanCpu = threadCpuMs() - cpuStart;
    if (!out.ok) {
      std::fprintf(stderr, "scan failed: %s\n", out.error.c_str());
      return 1;
    }
    if (i + 1 == runs) last = *out.jsonText;
    report["scanMs"].push_back(scanMs);
    report["scanCpuMs"].push_back(scanCpu);
    const Timing find = timeFind(dir);
    report["findMs"].push_back(find.wallMs);
    report["findCpuMs"].push_back(find.cpuMs);
    const Timing findStat = timeFind(dir, true);
    report["findStatMs"].push_back(findStat.wallMs);
    report["findStatCpuMs"].push_back(findStat.cpuMs);
  }
  report["files"] = last.empty() ? 0 : nlohmann::json::parse(last).size();
  std::printf("%s\n", report.dump().c_str());
  return 0;
}
