#include "transcode/transcode_batch.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <vector>

#include "core/os_error.h"
#include "files/beneath.h"
#include "files/scope.h"
#include "transcode/child_process.h"
#include "transcode/transcode_files.h"
#include "transcode/transcode_plan.h"
#include "transcode/transcode_state.h"
#include "transcode/transcode_texts.h"

namespace velmora {

namespace {

constexpr const char* kProgressEvent = "transcode:progress";

// The names directly inside an open folder, or the OS error text.
std::optional<std::string> listNames(int folderFd, std::vector<std::string>& names) {
  const int fd = ::openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return osErrorText(errno);
  DIR* dir = ::fdopendir(fd);
  if (!dir) {
    const int err = errno;
    ::close(fd);
    return osErrorText(err);
  }
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(dir);
    if (!entry) break;
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  const int err = errno;
  ::closedir(dir);
  if (err != 0) return osErrorText(err);
  return std::nullopt;
}

bool existsIn(int folderFd, const std::string& name) {
  struct stat st {};
  return ::fstatat(folderFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

// One encode, start to reaped end: the encoder's exit code (-1: ended by a signal), or the
// text of why it could not be started.
struct EncodeEnd {
  int exitCode = -1;
  std::optional<std::string> startError;
};

EncodeEnd encodeOne(const std::string& encoder, int inputFd, int outputFd, TranscodeState& state,
                    const std::function<void(const EncodeProgress::Position&)>& progress) {
  const std::vector<std::string> args =
      encoderArguments(passedFdPath(kFirstPassedFd), passedFdPath(kFirstPassedFd + 1));
  ChildStart started = ChildProcess::start(encoder, args, {inputFd, outputFd});
  if (!started.child)
    return {-1, std::string(transcode_text::kCannotStart) + encoder + ": " + started.error};
  std::shared_ptr<ChildProcess> child = std::move(started.child);
  state.hold(child);

  EncodeProgress reader;
  for (;;) {
    const std::string bytes = child->readError();
    if (bytes.empty()) break;
    for (const auto& p : reader.feed(bytes)) progress(p);
    if (state.cancelled()) {
      // The cancel has ended it already; this is harmless (it never signals a reaped
      // child) and leaves no doubt before the reading stops.
      child->kill();
      break;
    }
  }
  // After a cancel the page hears nothing more of this input.
  if (!state.cancelled()) {
    for (const auto& p : reader.finish()) progress(p);
  }
  const int code = child->wait();
  state.release(child.get());
  return {code, std::nullopt};
}

std::string encoderFailure(int exitCode) {
  if (exitCode < 0) return transcode_text::kEncoderKilled;
  return transcode_text::kEncoderFailed + std::to_string(exitCode);
}

}  // namespace

std::string summaryJson(const TranscodeSummary& s) {
  Json problems = Json::array();
  for (const auto& p : s.problems) problems.push_back({{"name", p.name}, {"reason", p.reason}});
  return "{\"done\":" + std::to_string(s.done) + ",\"skipped\":" + std::to_string(s.skipped) +
         ",\"errors\":" + std::to_string(s.errors) +
         ",\"problems\":" + problems.dump(-1, ' ', false, Json::error_handler_t::replace) + "}";
}

TranscodeOutcome runTranscodeBatch(const FolderScope& scope, const std::string& folder,
                                   const std::string& encoder, TranscodeState& state,
                                   EventSink& events) {
  ScopedResult scoped = scope.open(folder);
  if (!scoped.ok()) return {std::nullopt, scoped.error};
  const ScopedPath& where = *scoped.scoped;

  UniqueFd folderFd(openBeneath(where.root.get(), where.below, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folderFd.valid()) return {std::nullopt, osErrorText(-folderFd.release())};
  std::vector<std::string> names;
  if (auto error = listNames(folderFd.get(), names)) return {std::nullopt, *error};
  const std::vector<std::string> inputs = selectProxyInputs(std::move(names));
  TranscodeSummary summary;
  if (inputs.empty()) return {summary, {}};

  // Held for the whole batch: every output is made, renamed and removed through it, so a
  // proxies folder swapped for a link meanwhile takes nothing elsewhere.
  UniqueFd proxiesFd(makeFoldersBeneath(folderFd.get(), kProxyFolderName));
  if (!proxiesFd.valid()) return {std::nullopt, osErrorText(-proxiesFd.release())};

  const auto total = static_cast<unsigned>(inputs.size());
  for (unsigned i = 0; i < total; ++i) {
    if (state.cancelled()) break;
    const std::string& name = inputs[i];
    const unsigned index = i + 1;
    const std::string proxyName = proxyNameFor(name);
    if (existsIn(proxiesFd.get(), proxyName)) {
      ++summary.skipped;
      events.emit(kProgressEvent, progressPayload(index, total, name, "", 1));
      continue;
    }

    ProxyInput input = openProxyInput(folderFd.get(), name);
    if (!input.fd.valid()) {
      ++(input.skipped ? summary.skipped : summary.errors);
      summary.problems.push_back({name, input.reason});
      events.emit(kProgressEvent, progressPayload(index, total, name, "", 1));
      continue;
    }
    events.emit(kProgressEvent, progressPayload(index, total, name, "0:00", 0));

    // Made before the encoder starts, so a proxies folder nothing can be written into,
    // which would fail every input alike, ends the batch with the reason rather than an
    // error count.
    const std::string partName = partialNameFor(proxyName);
    UniqueFd output(createPartialOutput(proxiesFd.get(), partName));
    if (!output.valid()) return {std::nullopt, osErrorText(-output.release())};
    const EncodeEnd end = encodeOne(
        encoder, input.fd.get(), output.get(), state, [&](const EncodeProgress::Position& p) {
          events.emit(kProgressEvent, progressPayload(index, total, name, p.elapsed, p.pct));
        });
    output.reset();
    input.fd.reset();
    if (end.startError) {
      ::unlinkat(proxiesFd.get(), partName.c_str(), 0);
      return {std::nullopt, *end.startError};
    }

    if (end.exitCode == 0) {
      if (::renameat(proxiesFd.get(), partName.c_str(), proxiesFd.get(), proxyName.c_str()) == 0) {
        ++summary.done;
        continue;
      }
      const int err = errno;
      ::unlinkat(proxiesFd.get(), partName.c_str(), 0);
      ++summary.errors;
      summary.problems.push_back({name, osErrorText(err)});
      continue;
    }
    ::unlinkat(proxiesFd.get(), partName.c_str(), 0);
    if (state.cancelled()) continue;
    ++summary.errors;
    summary.problems.push_back({name, encoderFailure(end.exitCode)});
  }
  return {summary, {}};
}

}  // namespace velmora
