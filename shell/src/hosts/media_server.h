// The loopback media server. WebKitGTK's <video> cannot play from a custom URI scheme, so
// local video files are served over HTTP on 127.0.0.1, at a port the system picks, under
// a random per-run token, and only when they lie inside the authorised folder scope.
//
//   http://127.0.0.1:PORT/TOKEN/<absolute path, each segment percent-encoded>
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "hosts/media_connections.h"

namespace velmora {
class FolderScope;
}

namespace velmora::hosts {

class MediaServer {
 public:
  // Starts listening on its own thread; throws std::runtime_error when it cannot.
  explicit MediaServer(const FolderScope& scope, MediaLimits limits = {});
  ~MediaServer();
  MediaServer(const MediaServer&) = delete;
  MediaServer& operator=(const MediaServer&) = delete;

  // "http://127.0.0.1:PORT", the media origin of the content-security policy.
  std::string origin() const;
  // origin() + "/" + token: the prefix the bridge puts before an encoded path.
  std::string base() const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

// The file's content type by extension, for the media formats cameras and the transcoder
// produce; anything else falls back to the asset table's types.
std::string mediaContentTypeFor(std::string_view path);

}  // namespace velmora::hosts
