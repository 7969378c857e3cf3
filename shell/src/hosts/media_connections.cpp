#include "hosts/media_connections.h"

#include <algorithm>

namespace velmora::hosts {

namespace {

// Often enough that a connection outstays its wait by a fraction of it at most.
guint sweepIntervalMs(std::chrono::milliseconds headWait) {
  return static_cast<guint>(std::clamp<long long>(headWait.count() / 5, 20, 1000));
}

GSocket* socketOf(SoupServerMessage* msg) { return soup_server_message_get_socket(msg); }

}  // namespace

ConnectionGuard::ConnectionGuard(SoupServer* server, GMainContext* context, MediaLimits limits)
    : server_(server), limits_(limits) {
  // libsoup starts a request as soon as it accepts a connection, and again after each
  // answer on a kept connection, so "request-started" sees every connection arrive.
  g_signal_connect(server_, "request-started", G_CALLBACK(&ConnectionGuard::onStarted), this);
  g_signal_connect(server_, "request-read", G_CALLBACK(&ConnectionGuard::onRead), this);
  g_signal_connect(server_, "request-finished", G_CALLBACK(&ConnectionGuard::onEnded), this);
  g_signal_connect(server_, "request-aborted", G_CALLBACK(&ConnectionGuard::onEnded), this);
  sweep_ = g_timeout_source_new(sweepIntervalMs(limits_.headWait));
  g_source_set_callback(sweep_, &ConnectionGuard::onSweep, this, nullptr);
  g_source_attach(sweep_, context);
}

ConnectionGuard::~ConnectionGuard() {
  g_source_destroy(sweep_);
  g_source_unref(sweep_);
  g_signal_handlers_disconnect_by_data(server_, this);
  for (auto& [socket, connection] : connections_) {
    g_object_weak_unref(G_OBJECT(socket), &ConnectionGuard::onGone, this);
  }
}

void ConnectionGuard::dontKeep(SoupServerMessage* msg) {
  soup_message_headers_replace(soup_server_message_get_response_headers(msg), "Connection",
                               "close");
}

void ConnectionGuard::onStarted(SoupServer*, SoupServerMessage* msg, gpointer self) {
  if (GSocket* socket = socketOf(msg)) static_cast<ConnectionGuard*>(self)->started(socket);
}

void ConnectionGuard::onRead(SoupServer*, SoupServerMessage* msg, gpointer self) {
  auto& connections = static_cast<ConnectionGuard*>(self)->connections_;
  if (auto it = connections.find(socketOf(msg)); it != connections.end())
    it->second.answering = true;
}

void ConnectionGuard::onEnded(SoupServer*, SoupServerMessage* msg, gpointer self) {
  auto* guard = static_cast<ConnectionGuard*>(self);
  if (auto it = guard->connections_.find(socketOf(msg)); it != guard->connections_.end()) {
    it->second.answering = false;
    it->second.deadline = Clock::now() + guard->limits_.headWait;
  }
}

// The socket is finalised: libsoup has closed the connection and let go of it.
void ConnectionGuard::onGone(gpointer self, GObject* socket) {
  static_cast<ConnectionGuard*>(self)->connections_.erase(reinterpret_cast<GSocket*>(socket));
}

gboolean ConnectionGuard::onSweep(gpointer self) {
  auto* guard = static_cast<ConnectionGuard*>(self);
  const Clock::time_point now = Clock::now();
  for (auto& [socket, connection] : guard->connections_) {
    if (!connection.closing && !connection.answering && connection.deadline <= now) {
      guard->close(socket, connection);
    }
  }
  return G_SOURCE_CONTINUE;
}

void ConnectionGuard::started(GSocket* socket) {
  const Clock::time_point deadline = Clock::now() + limits_.headWait;
  if (auto it = connections_.find(socket); it != connections_.end()) {
    it->second.answering = false;
    it->second.deadline = deadline;
    return;
  }

  std::size_t kept = 0;
  Connection* longestWaiting = nullptr;
  GSocket* longestWaitingSocket = nullptr;
  for (auto& [other, connection] : connections_) {
    if (connection.closing) continue;
    ++kept;
    if (!connection.answering && (!longestWaiting || connection.order < longestWaiting->order)) {
      longestWaiting = &connection;
      longestWaitingSocket = other;
    }
  }

  g_object_weak_ref(G_OBJECT(socket), &ConnectionGuard::onGone, this);
  Connection& fresh = connections_[socket];
  fresh.order = ++accepted_;
  fresh.deadline = deadline;
  if (kept < limits_.connections) return;
  // Full. A connection still waiting for its request makes room for the newcomer (which
  // may be the player's); with every one of them answering, the newcomer waits for nothing.
  if (longestWaiting) {
    close(longestWaitingSocket, *longestWaiting);
  } else {
    close(socket, fresh);
  }
}

void ConnectionGuard::close(GSocket* socket, Connection& connection) {
  connection.closing = true;
  // Shut down, not closed: libsoup still owns the descriptor. It reads the end of the
  // stream, closes the connection and frees it, which removes it here (onGone).
  g_socket_shutdown(socket, TRUE, TRUE, nullptr);
}

}  // namespace velmora::hosts
