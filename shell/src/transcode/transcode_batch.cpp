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
#include "files/files.h"
#include "files/scope.h"
#include "transcode/child_process.h"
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

// One encode, start to reaped end. Answers whether the encoder ended successfully, or
// the text of why it could not be started.
struct EncodeEnd {
  bool success = false;
  std::optional<std::string> startError;
};

EncodeEnd encodeOne(const std::string& encoder, const std::string& input, const std::string& output,
                    TranscodeState& state,
                    const std::function<void(const EncodeProgress::Position&)>& progress) {
  ChildStart started = ChildProcess::start(encoder, encoderArguments(input, output));
  if (!started.child)
    return {false, std::string(transcode_text::kCannotStart) + encoder + ": " + started.error};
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
  return {code == 0, std::nullopt};
}

}  // namespace

std::string summaryJson(const TranscodeSummary& s) {
  return "{\"done\":" + std::to_string(s.done) + ",\"skipped\":" + std::to_string(s.skipped) +
         ",\"errors\":" + std::to_string(s.errors) + "}";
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
    events.emit(kProgressEvent, progressPayload(index, total, name, "0:00", 0));

    const std::string input = (where.resolved / name).string();
    if (!isValidUtf8(input)) return {std::nullopt, transcode_text::kInvalidSource};
    const std::string partName = proxyName + kPartialSuffix;
    const std::string partial = (where.resolved / kProxyFolderName / partName).string();
    if (!isValidUtf8(partial)) return {std::nullopt, transcode_text::kInvalidOutput};

    // A partial file left by a shell that was itself killed mid-encode is ours to replace;
    // the encoder is given no overwrite option. Making it here first also finds a proxies
    // folder nothing can be written into, which would fail every input alike: the batch
    // ends with the reason rather than an error count.
    ::unlinkat(proxiesFd.get(), partName.c_str(), 0);
    UniqueFd probe(
        ::openat(proxiesFd.get(), partName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
    if (!probe.valid()) return {std::nullopt, osErrorText(errno)};
    probe.reset();
    ::unlinkat(proxiesFd.get(), partName.c_str(), 0);
    const EncodeEnd end =
        encodeOne(encoder, input, partial, state, [&](const EncodeProgress::Position& p) {
          events.emit(kProgressEvent, progressPayload(index, total, name, p.elapsed, p.pct));
        });
    if (end.startError) return {std::nullopt, *end.startError};

    if (end.success &&
        ::renameat(proxiesFd.get(), partName.c_str(), proxiesFd.get(), proxyName.c_str()) == 0) {
      ++summary.done;
      continue;
    }
    ::unlinkat(proxiesFd.get(), partName.c_str(), 0);
    if (!state.cancelled()) ++summary.errors;
  }
  return {summary, {}};
}

}  // namespace velmora
