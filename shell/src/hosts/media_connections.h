// Keeps the media server's connections few and purposeful. Anything on this machine can
// connect to the loopback port, token or not; left alone, thousands of idle connections
// would each hold a descriptor until the process could open no file at all. So:
//   - at most `connections` are kept at once; a new one beyond that replaces the connection
//     that has waited longest for a request, or is closed at once when every connection is
//     busy answering;
//   - a connection that has not sent a whole request head within `headWait` of opening (or
//     of its previous answer) is closed;
//   - a request without the token ends its connection with the answer (see dontKeep).
// A connection busy with an answer is never cut: a paused video may stop reading for long.
#pragma once

#include <gio/gio.h>
#include <libsoup/soup.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <unordered_map>

namespace velmora::hosts {

struct MediaLimits {
  std::size_t connections = 64;
  std::chrono::milliseconds headWait{5000};
};

class ConnectionGuard {
 public:
  // Watches `server`'s connections from its own thread, whose default main context is
  // `context`; everything here runs on that thread.
  ConnectionGuard(SoupServer* server, GMainContext* context, MediaLimits limits);
  ~ConnectionGuard();
  ConnectionGuard(const ConnectionGuard&) = delete;
  ConnectionGuard& operator=(const ConnectionGuard&) = delete;

  // Marks the answer to `msg` as the last on its connection.
  static void dontKeep(SoupServerMessage* msg);

 private:
  using Clock = std::chrono::steady_clock;
  struct Connection {
    std::uint64_t order = 0;     // when it was accepted, as a count
    bool answering = false;      // a whole request was read and its answer is not done
    bool closing = false;        // shut down by us; gone once libsoup lets go of it
    Clock::time_point deadline;  // for the next request head, while not answering
  };

  static void onStarted(SoupServer*, SoupServerMessage* msg, gpointer self);
  static void onRead(SoupServer*, SoupServerMessage* msg, gpointer self);
  static void onEnded(SoupServer*, SoupServerMessage* msg, gpointer self);
  static void onGone(gpointer self, GObject* socket);
  static gboolean onSweep(gpointer self);

  void started(GSocket* socket);
  void close(GSocket* socket, Connection& connection);

  SoupServer* server_;
  MediaLimits limits_;
  std::unordered_map<GSocket*, Connection> connections_;
  std::uint64_t accepted_ = 0;
  GSource* sweep_ = nullptr;
};

}  // namespace velmora::hosts
