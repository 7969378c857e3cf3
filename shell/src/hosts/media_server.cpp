#include "hosts/media_server.h"

#include <fcntl.h>
#include <libsoup/soup.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <future>
#include <optional>
#include <stdexcept>
#include <thread>
#include <unordered_map>

#include "core/assets.h"
#include "files/beneath.h"
#include "files/scope.h"

namespace velmora::hosts {

namespace {

constexpr size_t kChunkSize = 256 * 1024;
// Connections wait here before they are accepted. Deep enough that the few a player opens
// at once are not turned away, shallow enough that a burst of idle ones cannot queue
// thousands ahead of the player's: beyond it the kernel makes them wait, not us.
constexpr int kListenBacklog = 128;

std::string randomToken() {
  unsigned char bytes[16];
  size_t filled = 0;
  while (filled < sizeof bytes) {
    ssize_t n = getrandom(bytes + filled, sizeof bytes - filled, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error(std::string("no random source for the media token: ") +
                               std::strerror(errno));
    }
    filled += static_cast<size_t>(n);
  }
  static const char* hex = "0123456789abcdef";
  std::string token;
  for (unsigned char b : bytes) {
    token += hex[b >> 4];
    token += hex[b & 15];
  }
  return token;
}

// Strict percent-decoding: a bad escape or an encoded NUL makes the whole path unusable.
std::optional<std::string> decodePath(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  for (size_t i = 0; i < in.size(); ++i) {
    if (in[i] != '%') {
      out.push_back(in[i]);
      continue;
    }
    if (i + 2 >= in.size()) return std::nullopt;
    int value = 0;
    auto [end, ec] = std::from_chars(in.data() + i + 1, in.data() + i + 3, value, 16);
    if (ec != std::errc() || end != in.data() + i + 3 || value == 0) return std::nullopt;
    out.push_back(static_cast<char>(value));
    i += 2;
  }
  return out;
}

bool sameToken(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

struct ByteRange {
  off_t first;
  off_t last;  // inclusive
};

enum class RangeVerdict { None, Satisfiable, Unsatisfiable };

// One "bytes=" range. Anything the server does not understand (other units, several
// ranges, bad syntax) is ignored and the whole file is answered, as HTTP allows.
RangeVerdict parseRange(const char* header, off_t size, ByteRange& out) {
  if (!header) return RangeVerdict::None;
  std::string_view h(header);
  while (!h.empty() && h.front() == ' ') h.remove_prefix(1);
  if (h.substr(0, 6) != "bytes=") return RangeVerdict::None;
  h.remove_prefix(6);
  while (!h.empty() && (h.back() == ' ')) h.remove_suffix(1);
  if (h.find(',') != std::string_view::npos) return RangeVerdict::None;
  const size_t dash = h.find('-');
  if (dash == std::string_view::npos) return RangeVerdict::None;
  auto number = [](std::string_view s, off_t& v) {
    if (s.empty()) return false;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    return ec == std::errc() && end == s.data() + s.size() && v >= 0;
  };
  std::string_view a = h.substr(0, dash), b = h.substr(dash + 1);
  off_t first = 0, last = 0;
  if (a.empty()) {  // suffix range: the last N bytes
    off_t n = 0;
    if (!number(b, n)) return RangeVerdict::None;
    if (n == 0 || size == 0) return RangeVerdict::Unsatisfiable;
    out = {std::max<off_t>(0, size - n), size - 1};
    return RangeVerdict::Satisfiable;
  }
  if (!number(a, first)) return RangeVerdict::None;
  if (b.empty()) {
    last = size - 1;
  } else if (!number(b, last) || last < first) {
    return RangeVerdict::None;
  }
  if (first >= size) return RangeVerdict::Unsatisfiable;
  out = {first, std::min(last, size - 1)};
  return RangeVerdict::Satisfiable;
}

// The rest of a response body, read a chunk at a time as libsoup writes the previous one,
// so a large video is never held in memory.
struct BodyStream {
  int fd;
  off_t next;
  off_t end;  // exclusive
};

void appendNextChunk(SoupServerMessage* msg, BodyStream* stream) {
  SoupMessageBody* body = soup_server_message_get_response_body(msg);
  if (stream->next >= stream->end) {
    soup_message_body_complete(body);
    return;
  }
  const size_t want = static_cast<size_t>(std::min<off_t>(kChunkSize, stream->end - stream->next));
  auto* buffer = static_cast<char*>(g_malloc(want));
  ssize_t got;
  do {
    got = pread(stream->fd, buffer, want, stream->next);
  } while (got < 0 && errno == EINTR);
  if (got <= 0) {
    // The file shrank or failed under us after the headers went out; ending the body
    // short makes libsoup drop the connection, so the client sees a failed load rather
    // than silently wrong bytes.
    g_free(buffer);
    stream->end = stream->next;
    soup_message_body_complete(body);
    return;
  }
  stream->next += got;
  soup_message_body_append_take(body, reinterpret_cast<guchar*>(buffer), static_cast<gsize>(got));
}

void textResponse(SoupServerMessage* msg, guint status, const std::string& text) {
  soup_server_message_set_status(msg, status, nullptr);
  soup_server_message_set_response(msg, "text/plain; charset=utf-8", SOUP_MEMORY_COPY, text.data(),
                                   text.size());
}
// A listening socket on 127.0.0.1 at a port the system picks, with our backlog.
GSocket* listenLoopback(GError** error) {
  GSocket* socket =
      g_socket_new(G_SOCKET_FAMILY_IPV4, G_SOCKET_TYPE_STREAM, G_SOCKET_PROTOCOL_TCP, error);
  if (!socket) return nullptr;
  GInetAddress* loopback = g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4);
  GSocketAddress* address = g_inet_socket_address_new(loopback, 0);
  g_object_unref(loopback);
  g_socket_set_listen_backlog(socket, kListenBacklog);
  const bool listening =
      g_socket_bind(socket, address, FALSE, error) && g_socket_listen(socket, error);
  g_object_unref(address);
  if (!listening) g_clear_object(&socket);
  return socket;
}

}  // namespace

std::string mediaContentTypeFor(std::string_view path) {
  static const std::unordered_map<std::string_view, std::string_view> kTypes = {
      {"mp4", "video/mp4"},   {"m4v", "video/x-m4v"},      {"mov", "video/quicktime"},
      {"webm", "video/webm"}, {"mkv", "video/x-matroska"}, {"avi", "video/x-msvideo"},
      {"mts", "video/mp2t"},  {"m2ts", "video/mp2t"},      {"ts", "video/mp2t"},
      {"3gp", "video/3gpp"},  {"insv", "video/mp4"},       {"lrv", "video/mp4"},
      {"mp3", "audio/mpeg"},  {"m4a", "audio/mp4"},        {"aac", "audio/aac"},
      {"wav", "audio/wav"},   {"ogg", "audio/ogg"},        {"jpeg", "image/jpeg"},
      {"heic", "image/heic"},
  };
  const size_t slash = path.find_last_of('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const size_t dot = name.find_last_of('.');
  if (dot != std::string_view::npos) {
    std::string ext(name.substr(dot + 1));
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (auto it = kTypes.find(ext); it != kTypes.end()) return std::string(it->second);
  }
  return contentTypeFor(path);
}

struct MediaServer::Impl {
  const FolderScope& scope;
  const MediaLimits limits;
  std::string token = randomToken();
  guint port = 0;
  GMainContext* context = nullptr;
  GMainLoop* loop = nullptr;
  SoupServer* server = nullptr;
  std::unique_ptr<ConnectionGuard> guard;
  std::thread thread;

  Impl(const FolderScope& s, MediaLimits l) : scope(s), limits(l) {}

  static void handle(SoupServer*, SoupServerMessage* msg, const char*, GHashTable*, gpointer data) {
    static_cast<Impl*>(data)->serve(msg);
  }

  void serve(SoupServerMessage* msg) {
    const char* method = soup_server_message_get_method(msg);
    const bool head = method == SOUP_METHOD_HEAD;
    if (method != SOUP_METHOD_GET && !head) {
      ConnectionGuard::dontKeep(msg);
      soup_message_headers_replace(soup_server_message_get_response_headers(msg), "Allow",
                                   "GET, HEAD");
      textResponse(msg, SOUP_STATUS_METHOD_NOT_ALLOWED, "only GET and HEAD");
      return;
    }

    // The path stays percent-encoded here, so an encoded "/" or ".." cannot be mistaken
    // for the token boundary; it is decoded only after the token is split off.
    std::string_view path = g_uri_get_path(soup_server_message_get_uri(msg));
    if (path.size() < token.size() + 2 || path[0] != '/' ||
        !sameToken(path.substr(1, token.size()), token) || path[token.size() + 1] != '/') {
      // Only the page's player, which has the token, keeps a connection.
      ConnectionGuard::dontKeep(msg);
      textResponse(msg, SOUP_STATUS_NOT_FOUND, "not found");
      return;
    }
    std::optional<std::string> file = decodePath(path.substr(token.size() + 1));
    if (!file) {
      textResponse(msg, SOUP_STATUS_BAD_REQUEST, "malformed path");
      return;
    }
    ScopedResult scoped = scope.open(*file);
    if (!scoped.ok()) {
      textResponse(msg, SOUP_STATUS_FORBIDDEN, scoped.error);
      return;
    }

    const std::string resolved = scoped.scoped->resolved.string();
    // Opened beneath the root, so a folder swapped for a link after the check is refused.
    int fd = openBeneath(scoped.scoped->root.get(), scoped.scoped->below,
                         O_RDONLY | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
      errno = -fd;
      fd = -1;
    }
    struct stat info {};
    if (fd < 0 || fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
      const int err = errno;
      if (fd >= 0) close(fd);
      const bool denied = fd < 0 && (err == EACCES || err == EPERM);
      textResponse(msg, denied ? SOUP_STATUS_FORBIDDEN : SOUP_STATUS_NOT_FOUND,
                   denied ? "permission denied" : "not found");
      return;
    }

    SoupMessageHeaders* headers = soup_server_message_get_response_headers(msg);
    soup_message_headers_replace(headers, "Accept-Ranges", "bytes");
    soup_message_headers_replace(headers, "Content-Type", mediaContentTypeFor(resolved).c_str());
    soup_message_headers_replace(headers, "Cache-Control", "no-cache");

    const off_t size = info.st_size;
    ByteRange range{0, size - 1};
    const char* rangeHeader =
        soup_message_headers_get_one(soup_server_message_get_request_headers(msg), "Range");
    guint status = SOUP_STATUS_OK;
    switch (parseRange(rangeHeader, size, range)) {
      case RangeVerdict::None:
        range = {0, size - 1};
        break;
      case RangeVerdict::Satisfiable:
        status = SOUP_STATUS_PARTIAL_CONTENT;
        soup_message_headers_set_content_range(headers, range.first, range.last, size);
        break;
      case RangeVerdict::Unsatisfiable:
        close(fd);
        soup_message_headers_replace(headers, "Content-Range",
                                     ("bytes */" + std::to_string(size)).c_str());
        textResponse(msg, SOUP_STATUS_REQUESTED_RANGE_NOT_SATISFIABLE, "range not satisfiable");
        return;
    }

    soup_server_message_set_status(msg, status, nullptr);
    const off_t length = size == 0 ? 0 : range.last - range.first + 1;
    soup_message_headers_set_encoding(headers, SOUP_ENCODING_CONTENT_LENGTH);
    soup_message_headers_set_content_length(headers, length);
    SoupMessageBody* body = soup_server_message_get_response_body(msg);
    if (head || length == 0) {
      close(fd);
      soup_message_body_complete(body);
      return;
    }

    soup_message_body_set_accumulate(body, FALSE);
    auto* stream = new BodyStream{fd, range.first, range.first + length};
    g_signal_connect(msg, "wrote-chunk", G_CALLBACK(+[](SoupServerMessage* m, gpointer s) {
                       appendNextChunk(m, static_cast<BodyStream*>(s));
                     }),
                     stream);
    // "finished" comes on success, on error and when the client goes away mid-body.
    g_signal_connect(msg, "finished", G_CALLBACK(+[](SoupServerMessage* m, gpointer s) {
                       auto* st = static_cast<BodyStream*>(s);
                       g_signal_handlers_disconnect_by_data(m, s);
                       close(st->fd);
                       delete st;
                     }),
                     stream);
    appendNextChunk(msg, stream);
  }
};

MediaServer::MediaServer(const FolderScope& scope, MediaLimits limits)
    : impl_(std::make_unique<Impl>(scope, limits)) {
  std::promise<std::string> started;
  std::future<std::string> ready = started.get_future();
  Impl* impl = impl_.get();
  impl->context = g_main_context_new();
  impl->loop = g_main_loop_new(impl->context, FALSE);
  // Its own thread and main context: a long read or a slow client never stalls the
  // window, and a busy window never stalls playback.
  impl->thread = std::thread([impl, &started] {
    g_main_context_push_thread_default(impl->context);
    impl->server = soup_server_new("server-header", "Velmora", nullptr);
    soup_server_add_handler(impl->server, nullptr, &Impl::handle, impl, nullptr);
    GError* error = nullptr;
    GSocket* listening = listenLoopback(&error);
    if (!listening || !soup_server_listen_socket(impl->server, listening,
                                                 static_cast<SoupServerListenOptions>(0), &error)) {
      started.set_value(std::string("the media server cannot listen on 127.0.0.1: ") +
                        error->message);
      g_error_free(error);
      if (listening) g_object_unref(listening);
      g_clear_object(&impl->server);
      g_main_context_pop_thread_default(impl->context);
      return;
    }
    g_object_unref(listening);  // the server holds it
    impl->guard = std::make_unique<ConnectionGuard>(impl->server, impl->context, impl->limits);
    GSList* uris = soup_server_get_uris(impl->server);
    impl->port = uris ? static_cast<guint>(g_uri_get_port(static_cast<GUri*>(uris->data))) : 0;
    g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
    if (impl->port == 0) {
      started.set_value("the media server has no port");
      impl->guard.reset();
      g_clear_object(&impl->server);
      g_main_context_pop_thread_default(impl->context);
      return;
    }
    started.set_value({});
    g_main_loop_run(impl->loop);
    // The guard goes first, while the server it watches still exists.
    impl->guard.reset();
    soup_server_disconnect(impl->server);
    g_clear_object(&impl->server);
    g_main_context_pop_thread_default(impl->context);
  });
  std::string failure = ready.get();
  if (!failure.empty()) {
    impl->thread.join();
    g_main_loop_unref(impl->loop);
    g_main_context_unref(impl->context);
    impl_.reset();
    throw std::runtime_error(failure);
  }
}

MediaServer::~MediaServer() {
  if (!impl_) return;
  g_main_loop_quit(impl_->loop);
  impl_->thread.join();
  g_main_loop_unref(impl_->loop);
  g_main_context_unref(impl_->context);
}

std::string MediaServer::origin() const {
  return "http://127.0.0.1:" + std::to_string(impl_->port);
}

std::string MediaServer::base() const { return origin() + "/" + impl_->token; }

}  // namespace velmora::hosts
