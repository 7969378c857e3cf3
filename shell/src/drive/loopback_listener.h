// The one-shot sign-in listener: a TCP socket on 127.0.0.1 at a port the system picks,
// waiting on the calling worker thread (GIO sockets, no main loop) for the browser's
// redirect back from the consent page. Closed when the object goes.
#pragma once

#include <gio/gio.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>

namespace velmora::drive {

struct ConsentLimits {
  std::chrono::seconds whole{180};   // the whole wait
  std::chrono::seconds perRead{10};  // reading one connection's request
  size_t chunk = 1024;               // bytes per read
  size_t cap = 16384;                // a request longer than this is read no further
  unsigned connections = 20;         // accepted before giving up
};

// The authorisation code, or the error text that ends the sign-in.
struct ConsentResult {
  std::optional<std::string> code;
  std::string error;
};

class LoopbackListener {
 public:
  // A listener on 127.0.0.1, port 0, or the failure text (without the caller's prefix).
  static std::variant<std::unique_ptr<LoopbackListener>, std::string> open();
  ~LoopbackListener();
  LoopbackListener(const LoopbackListener&) = delete;
  LoopbackListener& operator=(const LoopbackListener&) = delete;

  std::uint16_t port() const { return port_; }

  // Answers each request with one of the two fixed pages until a request carrying
  // `state` arrives, the limits are reached, or `cancellable` (may be null) is cancelled.
  ConsentResult wait(const std::string& state, GCancellable* cancellable,
                     const ConsentLimits& limits = {});

 private:
  LoopbackListener(GSocket* socket, std::uint16_t port) : socket_(socket), port_(port) {}
  GSocket* socket_;
  std::uint16_t port_;
};

}  // namespace velmora::drive
