/*
 * Waits on a loopback TCP socket for the browser's redirect and turns it into an authorisation
 * code or an error text. open() binds and listens, so the port is known before wait() is called.
 * wait() then takes one connection at a time: it reads the request head, has readRedirect judge
 * it, sends a page and closes the connection. Strays and dropped connections lead to the next
 * accept, while one deadline and a connection count bound the whole loop.
 */
#include "drive/loopback_listener.h"

#include <algorithm>

#include "drive/drive_texts.h"
#include "drive/loopback_request.h"

namespace velmora::drive {

namespace {

using Clock = std::chrono::steady_clock;

// Frees `error`, so the caller must not use it afterwards; null gives "unknown error".
std::string takeMessage(GError* error) {
  std::string message = error && error->message ? error->message : "unknown error";
  if (error) g_error_free(error);
  return message;
}

// A deadline already passed gives 0, because GLib takes a timeout of -1 as no limit at all.
gint64 microsecondsUntil(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now());
  return left.count() > 0 ? left.count() : 0;
}

enum class ReadEnd { Done, Dropped, WholeTimeout };

// Reads the request head into `raw`: until the blank line after the header, the peer
// closing, or more than `cap` bytes. A connection that stalls past its own limit, or
// fails, is dropped; one that stalls past the whole wait's limit ends the wait.
ReadEnd readRequest(GSocket* connection, Clock::time_point wholeDeadline,
                    const ConsentLimits& limits, GCancellable* cancellable, std::string& raw) {
  // Fixed once for the whole head, so a peer sending byte by byte gains no extra time. With the
  // default limits, a connection accepted 175 s into the wait has 5 s left, not 10.
  const Clock::time_point ownDeadline = std::min(Clock::now() + limits.perRead, wholeDeadline);
  std::string chunk(limits.chunk, '\0');
  // The size is checked before each read, so `raw` can pass the cap by up to one chunk: at 16384
  // bytes another 1024 may still arrive, making 17408.
  while (raw.find("\r\n\r\n") == std::string::npos && raw.size() <= limits.cap) {
    GError* error = nullptr;
    if (!g_socket_condition_timed_wait(connection, G_IO_IN, microsecondsUntil(ownDeadline),
                                       cancellable, &error)) {
      const bool timedOut = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT);
      g_error_free(error);
      if (timedOut && Clock::now() >= wholeDeadline) return ReadEnd::WholeTimeout;
      // Cancellation ends here as well; if connections remain, wait() then fails at once on the
      // same cancellable.
      return ReadEnd::Dropped;  // kReadTimeout, or a failure
    }
    const gssize n = g_socket_receive(connection, chunk.data(), chunk.size(), cancellable, &error);
    if (n < 0) {
      g_error_free(error);
      return ReadEnd::Dropped;
    }
    // The peer closed its side; whatever arrived still counts as Done and is judged by
    // readRedirect.
    if (n == 0) break;
    raw.append(chunk.data(), static_cast<size_t>(n));
  }
  return ReadEnd::Done;
}

void sendAll(GSocket* connection, const std::string& bytes, GCancellable* cancellable) {
  size_t sent = 0;
  while (sent < bytes.size()) {
    GError* error = nullptr;
    const gssize n =
        g_socket_send(connection, bytes.data() + sent, bytes.size() - sent, cancellable, &error);
    if (n <= 0) {
      if (error) g_error_free(error);
      return;  // the browser went away; the page was a courtesy
    }
    // A send may take only part of the bytes, so the next one starts where this one stopped.
    sent += static_cast<size_t>(n);
  }
}

void closeConnection(GSocket* connection) {
  // Only the sending side is shut down before the close; the unref gives up the reference that
  // g_socket_accept returned.
  g_socket_shutdown(connection, FALSE, TRUE, nullptr);
  g_socket_close(connection, nullptr);
  g_object_unref(connection);
}

}  // namespace

std::variant<std::unique_ptr<LoopbackListener>, std::string> LoopbackListener::open() {
  using Result = std::variant<std::unique_ptr<LoopbackListener>, std::string>;
  GError* error = nullptr;
  // GLib opens sockets close-on-exec, so the browser started next does not inherit it.
  GSocket* socket =
      g_socket_new(G_SOCKET_FAMILY_IPV4, G_SOCKET_TYPE_STREAM, G_SOCKET_PROTOCOL_TCP, &error);
  if (!socket) return Result(std::in_place_index<1>, takeMessage(error));
  GInetAddress* loopback = g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4);
  GSocketAddress* address = g_inet_socket_address_new(loopback, 0);
  g_object_unref(loopback);
  const bool bound =
      g_socket_bind(socket, address, FALSE, &error) && g_socket_listen(socket, &error);
  g_object_unref(address);
  // Port 0 was bound, so the real port has to be asked for afterwards. A null `local` covers a
  // failed bind, listen or lookup, with `error` set by whichever failed.
  GSocketAddress* local = bound ? g_socket_get_local_address(socket, &error) : nullptr;
  if (!local) {
    g_object_unref(socket);
    return Result(std::in_place_index<1>, takeMessage(error));
  }
  const auto port = g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(local));
  g_object_unref(local);
  // The listener owns the socket from here on, and its destructor closes and releases it.
  return Result(std::in_place_index<0>,
                std::unique_ptr<LoopbackListener>(new LoopbackListener(socket, port)));
}

LoopbackListener::~LoopbackListener() {
  g_socket_close(socket_, nullptr);
  g_object_unref(socket_);
}

ConsentResult LoopbackListener::wait(const std::string& state, GCancellable* cancellable,
                                     const ConsentLimits& limits) {
  const Clock::time_point deadline = Clock::now() + limits.whole;
  // Every accepted connection uses up one count, strays and dropped ones included.
  for (unsigned count = 0; count < limits.connections; ++count) {
    GError* error = nullptr;
    if (!g_socket_condition_timed_wait(socket_, G_IO_IN, microsecondsUntil(deadline), cancellable,
                                       &error)) {
      if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT)) {
        g_error_free(error);
        return {std::nullopt, drive_text::kConsentTimeout};
      }
      return {std::nullopt, drive_text::kAcceptFailed + takeMessage(error)};
    }
    GSocket* connection = g_socket_accept(socket_, cancellable, &error);
    if (!connection) return {std::nullopt, drive_text::kAcceptFailed + takeMessage(error)};
    // A browser that never reads its page cannot hold the wait.
    g_socket_set_timeout(connection, static_cast<guint>(limits.perRead.count()));

    std::string raw;
    const ReadEnd end = readRequest(connection, deadline, limits, cancellable, raw);
    if (end == ReadEnd::WholeTimeout) {
      closeConnection(connection);
      return {std::nullopt, drive_text::kConsentTimeout};
    }
    if (end == ReadEnd::Dropped) {
      closeConnection(connection);
      continue;
    }
    // A stray gets the failure page too, but matches neither return below, so the loop goes on.
    const Redirect redirect = readRedirect(raw, state);
    sendAll(connection, redirect.kind == Redirect::Kind::Code ? successPage() : failurePage(),
            cancellable);
    closeConnection(connection);
    if (redirect.kind == Redirect::Kind::Code) return {redirect.code, {}};
    if (redirect.kind == Redirect::Kind::Refused) return {std::nullopt, redirect.error};
  }
  return {std::nullopt, drive_text::kTooManyConnections};
}

}  // namespace velmora::drive
